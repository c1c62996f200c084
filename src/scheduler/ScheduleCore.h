// The scheduler's runtime records and its tick, without Qt and without a clock: the control builds
// one record per listed event, and every 500 ms hands the tick a reading of the clock; the tick
// says which events fire. The millisecond events' own timers belong to the control.
//
// The rules of the tick:
// - In one pass every record is visited once, in list order; one that is due (now at or after its
//   next firing) moves on by exactly one period from its previous due time and, when enabled, fires.
//   So a record k periods behind fires on each of the next k ticks: none skipped, none twice in one
//   tick. A disabled record moves on without firing.
// - A handler may add, rebuild or remove records while it runs. Records are kept in the order they
//   were built, each with a serial number that grows along the list; the pass goes on after the
//   serial of the record that fired, so it never touches a removed record, never repeats one and
//   never visits one built during the pass (its first firing was just computed from now).
// - Daylight saving: the wall clock jumps while elapsed time does not. Seconds, minutes and hours
//   events count elapsed time: when the reading's offset from UTC changes, their next firings move
//   with the wall clock, so spring forward brings no burst of catch-up firings and autumn no hour of
//   silence. Once, day, week and month events keep their wall-clock moment: one inside the skipped
//   hour fires at the first tick after the jump, one inside the repeated hour fires the first time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/datetime/DateTime.h"
#include "scheduler/Schedule.h"

namespace qor::scheduler {

// One reading of the local clock: the local date-time as a DATE and how far local time is ahead of
// UTC at that moment.
struct ClockReading {
  double now = 0;
  int32_t utcOffsetSeconds = 0;
};

// The runtime record of one event.
struct EventRec {
  std::string name, caption;
  bool enabled = false;
  std::string command;
  int32_t frequency = -1;
  std::string date;  // Once: the short date text
  std::string time;
  int32_t dayOfWeek = 0, dayOfMonth = 0;  // 0 when the stored text is not a number
  int32_t period = 0;
  int32_t order = -1;
  bool readOnly = false, periodConfigOnly = false;
  uint64_t serial = 0;  // given by ScheduleCore; grows along the list
};

class IScheduleEvents {
 public:
  virtual ~IScheduleEvents() = default;
  // The record may be gone when this returns; the texts are the caller's copies.
  virtual void Fire(const std::string& name, const std::string& command) = 0;
};

class ScheduleCore {
 public:
  // Checks the record's fields (ScheduleFieldsFault), computes its first firing from `now` (never
  // for a period of 0) and puts it last, in place of any record of the same name (names ignore
  // case). Throws EScheduleError, and then changes nothing.
  const EventRec& Build(EventRec record, ClockReading now, const platform::LocaleFormats& locale);
  bool Remove(std::string_view name);
  void Clear();

  EventRec* Find(std::string_view name);
  const EventRec* Find(std::string_view name) const;
  EventRec* FindByCaption(std::string_view caption);  // exact
  const EventRec* FindBySerial(uint64_t serial) const;
  std::optional<double> NextFiring(std::string_view name) const;
  const std::vector<EventRec>& Records() const { return records_; }
  std::size_t Count() const { return records_.size(); }

  // One pass over the records (see the rules above).
  void Tick(ClockReading now, IScheduleEvents& events);

 private:
  std::size_t IndexOf(std::string_view name) const;  // npos when none
  void EraseAt(std::size_t i);
  // Follows the clock's offset from UTC (daylight saving) before records are built or visited.
  void Observe(ClockReading now);

  std::vector<EventRec> records_;
  std::unordered_map<std::string, uint64_t> serialOf_;  // by the name in capitals
  std::vector<double> due_;  // next firing of records_[i]; +infinity for millisecond events
  uint64_t nextSerial_ = 1;
  uint64_t changes_ = 0;  // counts additions and removals, so a pass notices a handler's changes
  std::optional<int32_t> offset_;
};

}  // namespace qor::scheduler
