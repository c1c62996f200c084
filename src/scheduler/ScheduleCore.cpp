#include "scheduler/ScheduleCore.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/text/AnsiCase.h"

namespace qor::scheduler {

namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();

bool CountsElapsedTime(int32_t frequency) {
  return frequency == kEverySecond || frequency == kEveryMinute || frequency == kEveryHour;
}

// The index of the first of due[i, n) whose moment has come (now at or after it), or n. Nearly
// all of a tick with thousands of events is spent here, so it is a loop of its own over the due
// times alone: nothing inside can change them, so `now` and the end stay in registers, and it tests
// four records per branch. The loop this replaces took a branch per record and ran 1.5 times
// slower whenever the linker happened to put one of its blocks across a 64-byte line.
std::size_t FirstDue(const double* due, std::size_t i, std::size_t n, double now) {
  for (; n - i >= 4; i += 4)
    if (!(now < due[i]) | !(now < due[i + 1]) | !(now < due[i + 2]) | !(now < due[i + 3])) break;
  while (i < n && now < due[i]) ++i;
  return i;
}

}  // namespace

const EventRec& ScheduleCore::Build(EventRec record, ClockReading now,
                                    const platform::LocaleFormats& locale) {
  // The record's date field as the document holds it, for the one check of an event's fields.
  const std::string date = record.frequency == kEveryMonth  ? std::to_string(record.dayOfMonth)
                           : record.frequency == kEveryWeek ? std::to_string(record.dayOfWeek)
                                                            : record.date;
  if (std::string fault =
          ScheduleFieldsFault({record.frequency, date, record.time, record.period}, locale, now.now);
      !fault.empty())
    throw EScheduleError(fault);
  Observe(now);
  // A period of 0 never falls due (a millisecond event's own timer stays off then, too).
  const bool never =
      record.frequency == kEveryMillisecond || (CountsElapsedTime(record.frequency) && record.period == 0);
  const double first = never ? kNever
                             : ComputeFirstFiring(record.frequency, record.time, record.date,
                                                  record.dayOfMonth, record.dayOfWeek, now.now, locale);
  if (std::size_t i = IndexOf(record.name); i != std::string::npos) EraseAt(i);
  record.serial = nextSerial_++;
  serialOf_[platform::UpperAnsiText(record.name)] = record.serial;
  records_.push_back(std::move(record));
  due_.push_back(first);
  ++changes_;
  return records_.back();
}

bool ScheduleCore::Remove(std::string_view name) {
  std::size_t i = IndexOf(name);
  if (i == std::string::npos) return false;
  EraseAt(i);
  return true;
}

void ScheduleCore::Clear() {
  records_.clear();
  serialOf_.clear();
  due_.clear();
  ++changes_;
}

void ScheduleCore::EraseAt(std::size_t i) {
  serialOf_.erase(platform::UpperAnsiText(records_[i].name));
  records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
  due_.erase(due_.begin() + static_cast<std::ptrdiff_t>(i));
  ++changes_;
}

std::size_t ScheduleCore::IndexOf(std::string_view name) const {
  auto it = serialOf_.find(platform::UpperAnsiText(name));
  if (it == serialOf_.end()) return std::string::npos;
  auto at = std::lower_bound(records_.begin(), records_.end(), it->second,
                             [](const EventRec& r, uint64_t s) { return r.serial < s; });
  return static_cast<std::size_t>(at - records_.begin());
}

EventRec* ScheduleCore::Find(std::string_view name) {
  std::size_t i = IndexOf(name);
  return i == std::string::npos ? nullptr : &records_[i];
}

const EventRec* ScheduleCore::Find(std::string_view name) const {
  std::size_t i = IndexOf(name);
  return i == std::string::npos ? nullptr : &records_[i];
}

EventRec* ScheduleCore::FindByCaption(std::string_view caption) {
  for (EventRec& r : records_)
    if (r.caption == caption) return &r;
  return nullptr;
}

const EventRec* ScheduleCore::FindBySerial(uint64_t serial) const {
  auto it = std::lower_bound(records_.begin(), records_.end(), serial,
                             [](const EventRec& r, uint64_t s) { return r.serial < s; });
  return it != records_.end() && it->serial == serial ? &*it : nullptr;
}

std::optional<double> ScheduleCore::NextFiring(std::string_view name) const {
  std::size_t i = IndexOf(name);
  if (i == std::string::npos) return std::nullopt;
  return due_[i];
}

void ScheduleCore::Observe(ClockReading now) {
  if (offset_ && *offset_ != now.utcOffsetSeconds) {
    const double shift = (now.utcOffsetSeconds - *offset_) / 86400.0;
    for (std::size_t i = 0; i < records_.size(); ++i)
      if (CountsElapsedTime(records_[i].frequency) && std::isfinite(due_[i]))
        due_[i] = std::round((due_[i] + shift) * 86400000.0) / 86400000.0;
  }
  offset_ = now.utcOffsetSeconds;
}

void ScheduleCore::Tick(ClockReading reading, IScheduleEvents& events) {
  Observe(reading);
  const double now = reading.now;
  const uint64_t lastOfPass = nextSerial_ - 1;
  for (std::size_t i = 0; (i = FirstDue(due_.data(), i, due_.size(), now)) < due_.size();) {
    EventRec& r = records_[i];
    if (r.serial > lastOfPass) break;  // built during this pass, and so is everything after it
    due_[i] = AdvanceFiring(r.frequency, r.period, r.dayOfMonth, due_[i], now);
    if (!r.enabled) {
      ++i;
      continue;
    }
    const uint64_t serial = r.serial, changes = changes_;
    const std::string name = r.name, command = r.command;
    events.Fire(name, command);
    if (changes_ == changes) {
      ++i;
      continue;
    }
    // The handler added or removed records: go on after this one's place in the list.
    auto next = std::upper_bound(records_.begin(), records_.end(), serial,
                                 [](uint64_t s, const EventRec& rec) { return s < rec.serial; });
    i = static_cast<std::size_t>(next - records_.begin());
  }
}

}  // namespace qor::scheduler
