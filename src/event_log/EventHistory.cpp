/*
 * Stores the event memory in a settings document and reads it back. Writing replaces the "Events"
 * section with one sub-section per event, oldest first. Reading feeds each stored event through
 * EventListCore::AddEvent, so the list's capacity, filters, logging and forwarding apply to
 * restored events as to new ones.
 */
#include "event_log/EventHistory.h"

#include <algorithm>

namespace qor::eventlog {

namespace {
// Events.Event0, Events.Event1 and so on, in memory order, so index 0 holds the oldest event.
std::string EventSection(std::size_t i) { return "Events.Event" + std::to_string(i); }
}  // namespace

void WriteEventHistory(support::TLcsXInifile& ini, const EventListCore& list) {
  // The count is written even when SaveHistory is off; in that case no event sections follow it.
  ini.WriteInteger("", "NoOfEvents", static_cast<int32_t>(list.Count()));
  if (ini.SectionExists("Events")) ini.EraseSection("Events");
  if (!list.SaveHistory()) return;
  for (std::size_t i = 0; i < list.Count(); ++i) {
    const TEventRec& e = list.EventAt(i);
    const std::string section = EventSection(i);
    ini.WriteInteger(section, "Level", e.Level);
    ini.WriteString(section, "Time", platform::DateTimeToStr(e.When, list.Locale()));
    ini.WriteString(section, "Sender", e.Sender);
    ini.WriteString(section, "Description", e.Description);
  }
}

void ReadEventHistory(support::TLcsXInifile& ini, EventListCore& list, double now, int32_t limit) {
  // A missing count reads as 0, and a negative one reads no events; the limit caps a large one.
  const int32_t count = std::min(ini.ReadInteger("", "NoOfEvents", 0), limit);
  for (int32_t i = 0; i < count; ++i) {
    const std::string section = EventSection(static_cast<std::size_t>(i));
    // A missing Level reads as 1; AddEvent turns any value outside -1..3 into a warning.
    const int32_t level = ini.ReadInteger(section, "Level", 1);
    const std::string time = ini.ReadString(section, "Time", "");
    const std::string sender = ini.ReadString(section, "Sender", "");
    const std::string description = ini.ReadString(section, "Description", "");
    list.AddEvent(level, sender, description, platform::TryStrToDateTime(time, list.Locale(), now).value_or(now));
  }
}

}  // namespace qor::eventlog
