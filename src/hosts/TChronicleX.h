// ChronicleX, the older event log control, for hosts: what both event log controls carry (EventLog,
// whose tables are this wrapper's).
#pragma once

#include "hosts/EventLog.h"

namespace qor::hosts {

class TChronicleX final : public EventLog {
 public:
  static constexpr const char* kProgId = "ChronicleActiveX.ChronicleX.1";

  explicit TChronicleX(Encoding encoding = Encoding::Utf8) : EventLog(kProgId, kMembers, kEvents, encoding) {}
};

}  // namespace qor::hosts
