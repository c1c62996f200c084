// ChronicleNT3X, the event log control, for hosts: adding events, reading them back, its settings,
// and the event it raises for every event added.
#pragma once

#include "hosts/Control.h"

namespace qor::hosts {

class TChronicleNT3 final : public Control {
 public:
  static constexpr const char* kProgId = "ChronicleNT3X.ChronicleNT3.1";
  static constexpr std::u16string_view kMembers[] = {
      u"ConfigXML", u"AxBorderStyle",     u"MaxNoOfEvents", u"AboutBox", u"Clear",   u"Add",     u"FilterSender",
      u"GetEventLogValues", u"Level",     u"Description",   u"Sender",   u"When",    u"LogFile", u"Logging"};
  static constexpr EventName kEvents[] = {{0x01, u"OnConfigChange"}, {0x04, u"OnAddEvent"}};
  // Levels of an event.
  enum Levels : int32_t { elAlarm = -1, elWarning = 0, elInfo1 = 1, elInfo2 = 2, elInfo3 = 3 };
  struct Event {
    int32_t level;
    double when;  // automation DATE: days since 1899-12-30, local time
    std::string sender, description;
  };

  TChronicleNT3() : Control(kProgId, kMembers, kEvents) {
    Handle(IndexOf(kEvents, u"OnConfigChange"), [this](auto&) { if (OnConfigChange) OnConfigChange(); });
    Handle(IndexOf(kEvents, u"OnAddEvent"), [this](auto& a) {
      if (OnAddEvent) OnAddEvent(Event{Int(Arg(a, 0)), Real(Arg(a, 1)), Text(Arg(a, 2)), Text(Arg(a, 3))});
    });
  }

  // Adds an event (sender and description on one line each); the number of events in memory.
  int32_t Add(int32_t level, std::string_view sender, std::string_view description) {
    return Int(Invoke(IndexOf(kMembers, u"Add"), automation::kMethod, {level, Text(sender), Text(description)}));
  }
  void Clear() { Invoke(IndexOf(kMembers, u"Clear"), automation::kMethod); }
  // The events in memory, oldest first.
  std::vector<Event> Events() {
    const int32_t n = Int(Invoke(IndexOf(kMembers, u"GetEventLogValues"), automation::kMethod));
    auto column = [&](std::size_t member) { return Invoke(member, automation::kPropertyGet); };
    Variant levels = column(IndexOf(kMembers, u"Level")), when = column(IndexOf(kMembers, u"When"));
    std::vector<std::string> senders = Texts(column(IndexOf(kMembers, u"Sender")));
    std::vector<std::string> descriptions = Texts(column(IndexOf(kMembers, u"Description")));
    std::vector<Event> events;
    const automation::SafeArray* l = levels.Array();
    const automation::SafeArray* w = when.Array();
    for (int32_t i = 0; i < n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (!l || !w || k >= l->items.size() || k >= w->items.size() || k >= senders.size() || k >= descriptions.size())
        break;
      events.push_back(Event{Int(l->items[k]), Real(w->items[k]), senders[k], descriptions[k]});
    }
    return events;
  }

  std::string ConfigXML() { return Text(Invoke(IndexOf(kMembers, u"ConfigXML"), automation::kPropertyGet)); }
  void SetConfigXML(std::string_view xml) { Invoke(IndexOf(kMembers, u"ConfigXML"), automation::kPropertyPut, {Text(xml)}); }
  int32_t AxBorderStyle() { return Int(Invoke(IndexOf(kMembers, u"AxBorderStyle"), automation::kPropertyGet)); }
  void SetAxBorderStyle(int32_t s) { Invoke(IndexOf(kMembers, u"AxBorderStyle"), automation::kPropertyPut, {s}); }
  int32_t MaxNoOfEvents() { return Int(Invoke(IndexOf(kMembers, u"MaxNoOfEvents"), automation::kPropertyGet)); }
  void SetMaxNoOfEvents(int32_t n) { Invoke(IndexOf(kMembers, u"MaxNoOfEvents"), automation::kPropertyPut, {n}); }
  // Only events of this sender are shown; empty shows all.
  std::string FilterSender() { return Text(Invoke(IndexOf(kMembers, u"FilterSender"), automation::kPropertyGet)); }
  void SetFilterSender(std::string_view s) { Invoke(IndexOf(kMembers, u"FilterSender"), automation::kPropertyPut, {Text(s)}); }
  // With Logging on, every shown event is appended to LogFile.
  std::string LogFile() { return Text(Invoke(IndexOf(kMembers, u"LogFile"), automation::kPropertyGet)); }
  void SetLogFile(std::string_view path) { Invoke(IndexOf(kMembers, u"LogFile"), automation::kPropertyPut, {Text(path)}); }
  bool Logging() { return Bool(Invoke(IndexOf(kMembers, u"Logging"), automation::kPropertyGet)); }
  void SetLogging(bool on) { Invoke(IndexOf(kMembers, u"Logging"), automation::kPropertyPut, {on}); }
  void AboutBox() { Invoke(IndexOf(kMembers, u"AboutBox"), automation::kMethod); }

  std::function<void(const Event& event)> OnAddEvent;
  std::function<void()> OnConfigChange;
};

}  // namespace qor::hosts
