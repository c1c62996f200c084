// The keys of SerialLink3's settings document, with their defaults: all of them in the root section
// of the control's own facade. Every read goes through the facade, which writes a missing key with
// its default, so the keys of an empty document appear in the order they are read here.
#pragma once

#include <string>

#include "support/LcsXInifile.h"

namespace qor::serial {

// The log pane's own document, kept as this section of the control's.
inline constexpr const char* kLogPaneSection = "ChronicleNT3X";
inline constexpr const char* kDefaultLogFile = "RS232Log.log";

class TSerialLinkSettings {
 public:
  explicit TSerialLinkSettings(support::TLcsXInifile& ini) : ini_(ini) {}

  int32_t PortNo() { return ini_.ReadInteger("", "PortNo", 1); }
  void SetPortNo(int32_t v) { ini_.WriteInteger("", "PortNo", v); }
  int32_t ProtocolNo() { return ini_.ReadInteger("", "ProtocolNo", 1); }
  void SetProtocolNo(int32_t v) { ini_.WriteInteger("", "ProtocolNo", v); }
  int32_t Mode() { return ini_.ReadInteger("", "Mode", 0); }
  void SetMode(int32_t v) { ini_.WriteInteger("", "Mode", v); }
  bool ShowIllustration() { return ini_.ReadBool("", "ShowIllustration", false); }
  void SetShowIllustration(bool v) { ini_.WriteBool("", "ShowIllustration", v); }
  // Empty: the default parameter string with the current separator.
  std::string PortParametres() { return ini_.ReadString("", "PortParametres", ""); }
  void SetPortParametres(const std::string& v) { ini_.WriteString("", "PortParametres", v); }
  bool ShowRawData() { return ini_.ReadBool("", "ShowRawData", true); }
  void SetShowRawData(bool v) { ini_.WriteBool("", "ShowRawData", v); }
  bool ShowInMessages() { return ini_.ReadBool("", "ShowInMessages", true); }
  void SetShowInMessages(bool v) { ini_.WriteBool("", "ShowInMessages", v); }
  bool ShowOutMessages() { return ini_.ReadBool("", "ShowOutMessages", true); }
  void SetShowOutMessages(bool v) { ini_.WriteBool("", "ShowOutMessages", v); }
  bool Logging() { return ini_.ReadBool("", "Logging", false); }
  void SetLogging(bool v) { ini_.WriteBool("", "Logging", v); }
  std::string LogFile() { return ini_.ReadString("", "LogFile", kDefaultLogFile); }
  void SetLogFile(const std::string& v) { ini_.WriteString("", "LogFile", v); }
  // The simulator's history: each item followed by ";".
  std::string SimulatorStrings() { return ini_.ReadString("", "SimulatorStrings", ""); }
  void SetSimulatorStrings(const std::string& v) { ini_.WriteString("", "SimulatorStrings", v); }

 private:
  support::TLcsXInifile& ini_;
};

}  // namespace qor::serial
