// The keys of ChronicleNT3X's settings document, with their defaults: all of them in the root
// section of the control's own facade. Every read goes through the facade, which writes a missing
// key with its default, so a document that has been applied once holds every key.
#pragma once

#include <string>

#include "support/LcsXInifile.h"

namespace qor::eventlog {

// A typed view of the keys that `StoreConfig` and `ApplyConfig` use; every key sits in the section
// named by the empty string, and each getter passes its default to the store's read call.
class TChronicleSettings {
 public:
  // Holds only a reference, so the store must outlive this object; the control creates it as a
  // local inside each store or apply call.
  explicit TChronicleSettings(support::TLcsXInifile& ini) : ini_(ini) {}

  // The five slots of FilterLevel; -2 (and any number outside -1..3) adds no level.
  static constexpr int kFilterSlots = 5;
  // The padding `WriteFilterLevel` uses when fewer than five levels are written.
  static constexpr int32_t kUnusedSlot = -2;
  // Read under the keys FilterLevel0 to FilterLevel4, each falling back to its slot's own default.
  int32_t FilterLevel(int slot) { return ini_.ReadInteger("", SlotKey(slot), SlotDefault(slot)); }
  void SetFilterLevel(int slot, int32_t v) { ini_.WriteInteger("", SlotKey(slot), v); }

  // The empty default is the text returned when the key is absent.
  std::string FilterSender() { return ini_.ReadString("", "FilterSender", ""); }
  void SetFilterSender(const std::string& v) { ini_.WriteString("", "FilterSender", v); }
  // The default file name is relative, so where it lands depends on how the log file is opened.
  std::string LogFile() { return ini_.ReadString("", "LogFile", "EventLog.csv"); }
  void SetLogFile(const std::string& v) { ini_.WriteString("", "LogFile", v); }
  bool Logging() { return ini_.ReadBool("", "Logging", false); }
  void SetLogging(bool v) { ini_.WriteBool("", "Logging", v); }
  bool Freeze() { return ini_.ReadBool("", "Freeze", false); }
  void SetFreeze(bool v) { ini_.WriteBool("", "Freeze", v); }
  // Falls back to 50 events when the key is absent.
  int32_t MaxNoOfEvents() { return ini_.ReadInteger("", "MaxNoOfEvents", 50); }
  void SetMaxNoOfEvents(int32_t v) { ini_.WriteInteger("", "MaxNoOfEvents", v); }
  bool AddAllEventsToMemory() { return ini_.ReadBool("", "AddAllEventsToMemory", false); }
  void SetAddAllEventsToMemory(bool v) { ini_.WriteBool("", "AddAllEventsToMemory", v); }
  bool SaveHistory() { return ini_.ReadBool("", "SaveHistory", false); }
  void SetSaveHistory(bool v) { ini_.WriteBool("", "SaveHistory", v); }
  // This key holds the list's EnablePopupClear setting.
  bool EnablePopupDelete() { return ini_.ReadBool("", "EnablePopupDelete", false); }
  void SetEnablePopupDelete(bool v) { ini_.WriteBool("", "EnablePopupDelete", v); }
  // Colours are stored as signed 32-bit integers; the control converts them to and from its
  // unsigned colour values.
  int32_t BackgroundColor() { return ini_.ReadInteger("", "BackgroundColor", 16777215); }
  void SetBackgroundColor(int32_t v) { ini_.WriteInteger("", "BackgroundColor", v); }
  int32_t FontColor() { return ini_.ReadInteger("", "FontColor", 0); }
  void SetFontColor(int32_t v) { ini_.WriteInteger("", "FontColor", v); }
  std::string FontName() { return ini_.ReadString("", "FontName", "MS Sans Serif"); }
  void SetFontName(const std::string& v) { ini_.WriteString("", "FontName", v); }
  std::string TimeFormat() { return ini_.ReadString("", "TimeFormat", "hh:nn:ss DD:MM:YYYY"); }
  void SetTimeFormat(const std::string& v) { ini_.WriteString("", "TimeFormat", v); }
  bool NTEventLogEnableAlarms() { return ini_.ReadBool("", "NTEventLogEnableAlarms", false); }
  void SetNTEventLogEnableAlarms(bool v) { ini_.WriteBool("", "NTEventLogEnableAlarms", v); }
  bool NTEventLogEnableWarnings() { return ini_.ReadBool("", "NTEventLogEnableWarnings", false); }
  void SetNTEventLogEnableWarnings(bool v) { ini_.WriteBool("", "NTEventLogEnableWarnings", v); }
  std::string NTEventLogMachineName() { return ini_.ReadString("", "NTEventLogMachineName", ""); }
  void SetNTEventLogMachineName(const std::string& v) { ini_.WriteString("", "NTEventLogMachineName", v); }
  std::string NTEventLogMessageFilePath() { return ini_.ReadString("", "NTEventLogMessageFilePath", ""); }
  void SetNTEventLogMessageFilePath(const std::string& v) { ini_.WriteString("", "NTEventLogMessageFilePath", v); }
  std::string NTEventLogMessageFileCat() { return ini_.ReadString("", "NTEventLogMessageFileCat", ""); }
  void SetNTEventLogMessageFileCat(const std::string& v) { ini_.WriteString("", "NTEventLogMessageFileCat", v); }
  std::string NTEventLogMessageFileMsg() { return ini_.ReadString("", "NTEventLogMessageFileMsg", ""); }
  void SetNTEventLogMessageFileMsg(const std::string& v) { ini_.WriteString("", "NTEventLogMessageFileMsg", v); }
  std::string NTEventLogLogName() { return ini_.ReadString("", "NTEventLogLogName", ""); }
  void SetNTEventLogLogName(const std::string& v) { ini_.WriteString("", "NTEventLogLogName", v); }
  // Falls back to 4 when the key is absent.
  int32_t NTEventLogNumCat() { return ini_.ReadInteger("", "NTEventLogNumCat", 4); }
  void SetNTEventLogNumCat(int32_t v) { ini_.WriteInteger("", "NTEventLogNumCat", v); }

 private:
  // Slot 0 becomes "FilterLevel0", up to "FilterLevel4".
  static std::string SlotKey(int slot) { return "FilterLevel" + std::to_string(slot); }
  // Slots 0, 1 and 2 default to -1, 0 and 1; slots 3 and 4 default to -2, so a fresh document
  // filters the three levels -1, 0 and 1.
  static int32_t SlotDefault(int slot) { return slot < 3 ? slot - 1 : kUnusedSlot; }

  support::TLcsXInifile& ini_;
};

}  // namespace qor::eventlog
