// ChronicleNT3X, the event log control, for hosts: what both event log controls carry (EventLog),
// its settings document and the event it raises when a person changes them.
#pragma once

#include "hosts/EventLog.h"

namespace qor::hosts {

class TChronicleNT3 : public EventLog {
 public:
  static constexpr const char* kProgId = "ChronicleNT3X.ChronicleNT3.1";
  static constexpr auto kMembers = Join(EventLog::kMembers, u"ConfigXML");
  static constexpr auto kEvents = Join(EventLog::kEvents, EventName{0x01, u"OnConfigChange"});

  explicit TChronicleNT3(Encoding encoding = Encoding::Utf8) : EventLog(kProgId, kMembers, kEvents, encoding) {
    Handle(IndexOf(kEvents, u"OnConfigChange"), [this](auto&) { if (OnConfigChange) OnConfigChange(); });
  }

  // The settings document (LCS XML): the view, the filters, the log file, forwarding.
  std::string ConfigXML() { return Text(Invoke(IndexOf(kMembers, u"ConfigXML"), automation::kPropertyGet)); }
  void SetConfigXML(std::string_view xml) { Invoke(IndexOf(kMembers, u"ConfigXML"), automation::kPropertyPut, {Text(xml)}); }

  std::function<void()> OnConfigChange;
};

}  // namespace qor::hosts
