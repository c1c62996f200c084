// The keys of one scheduled event in the control's document, with their defaults. Bound to the
// control's own facade and to the event's section ("Events." + name) for one batch of reads or
// writes; every read goes through the facade, which writes a missing key with its default, so an
// event section ends up holding every key that was read. Keep a reader away from a section that
// does not exist: the facade would create it.
#pragma once

#include <string>

#include "support/LcsXInifile.h"

namespace qor::scheduler {

inline constexpr const char* kEventsSection = "Events";

class TEventSettings {
 public:
  // Day, Month and Year read "-1" when a host asks for an event and "0" when the control loads it.
  enum class DateUse { Query, Load };

  TEventSettings(support::TLcsXInifile& ini, const std::string& name)
      : ini_(ini), section_(std::string(kEventsSection) + "." + name) {}
  const std::string& Section() const { return section_; }

  std::string Caption() { return ini_.ReadString(section_, "Caption", ""); }
  void SetCaption(const std::string& v) { ini_.WriteString(section_, "Caption", v); }
  std::string Command() { return ini_.ReadString(section_, "Command", ""); }
  void SetCommand(const std::string& v) { ini_.WriteString(section_, "Command", v); }
  int32_t Frequency() { return ini_.ReadInteger(section_, "Frequency", -1); }
  void SetFrequency(int32_t v) { ini_.WriteInteger(section_, "Frequency", v); }
  std::string Day(DateUse use) { return ini_.ReadString(section_, "Day", DateDefault(use)); }
  void SetDay(const std::string& v) { ini_.WriteString(section_, "Day", v); }
  std::string Month(DateUse use) { return ini_.ReadString(section_, "Month", DateDefault(use)); }
  void SetMonth(const std::string& v) { ini_.WriteString(section_, "Month", v); }
  std::string Year(DateUse use) { return ini_.ReadString(section_, "Year", DateDefault(use)); }
  void SetYear(const std::string& v) { ini_.WriteString(section_, "Year", v); }
  std::string Time() { return ini_.ReadString(section_, "Time", "-1"); }
  void SetTime(const std::string& v) { ini_.WriteString(section_, "Time", v); }
  int32_t Period() { return ini_.ReadInteger(section_, "Period", -1); }
  void SetPeriod(int32_t v) { ini_.WriteInteger(section_, "Period", v); }
  bool NewMsConfig() { return ini_.ReadBool(section_, "NewMsConfig", false); }
  void SetNewMsConfig(bool v) { ini_.WriteBool(section_, "NewMsConfig", v); }
  std::string DayOfWeek() { return ini_.ReadString(section_, "DayOfWeek", "-1"); }
  void SetDayOfWeek(const std::string& v) { ini_.WriteString(section_, "DayOfWeek", v); }
  std::string DayOfMonth() { return ini_.ReadString(section_, "DayOfMonth", "-1"); }
  void SetDayOfMonth(const std::string& v) { ini_.WriteString(section_, "DayOfMonth", v); }
  int32_t Order() { return ini_.ReadInteger(section_, "Order", -1); }
  void SetOrder(int32_t v) { ini_.WriteInteger(section_, "Order", v); }
  bool Enabled() { return ini_.ReadBool(section_, "Enabled", false); }
  void SetEnabled(bool v) { ini_.WriteBool(section_, "Enabled", v); }
  bool ReadOnly() { return ini_.ReadBool(section_, "ReadOnly", false); }
  void SetReadOnly(bool v) { ini_.WriteBool(section_, "ReadOnly", v); }
  bool PeriodConfigOnly() { return ini_.ReadBool(section_, "PeriodConfigOnly", false); }
  void SetPeriodConfigOnly(bool v) { ini_.WriteBool(section_, "PeriodConfigOnly", v); }

  // The Period of a millisecond event in milliseconds: a Period stored in tenths of a second (before
  // NewMsConfig) is converted and written back once.
  int32_t MillisecondPeriod();

 private:
  static const char* DateDefault(DateUse use) { return use == DateUse::Query ? "-1" : "0"; }

  support::TLcsXInifile& ini_;
  std::string section_;
};

}  // namespace qor::scheduler
