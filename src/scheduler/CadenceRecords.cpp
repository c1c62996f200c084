// The scheduler control's list and records: reading an event from the document, what the control
// keeps of each, placing its row, building its record, and renumbering the list into the document.
#include <algorithm>

#include "platform/resources/Resources.h"
#include "platform/text/AnsiCase.h"
#include "platform/text/AnsiText.h"
#include "scheduler/CadenceParts.h"
#include "scheduler/EventSettings.h"
#include "support/LcsXInifile.h"

namespace qor::scheduler {

using namespace automation;
using platform::FromAnsi;
using platform::LoadString;
using platform::StringId;
using platform::ToAnsi;

// An event without a caption comes back with only its name set.
TCadence3X::StoredEvent TCadence3X::ReadEvent(const std::string& name) {
  using Use = TEventSettings::DateUse;
  StoredEvent s;
  s.name = name;
  TEventSettings ev(*ini_, name);
  s.caption = ev.Caption();
  if (s.caption.empty()) return s;  // neither listed nor scheduled
  s.order = ev.Order();
  s.enabled = ev.Enabled();
  StoredSchedule& sch = s.schedule;
  sch.frequency = ev.Frequency();
  // Only the fields the frequency uses are read; an unknown frequency reads no schedule fields.
  switch (sch.frequency) {
    case kOnce:
      sch.day = ev.Day(Use::Load);
      sch.month = ev.Month(Use::Load);
      sch.year = ev.Year(Use::Load);
      sch.time = ev.Time();
      break;
    case kEveryMillisecond:
      // Millisecond events take their period from their own setting instead of Period().
      sch.period = ev.MillisecondPeriod();
      break;
    case kEverySecond:
      sch.period = ev.Period();
      break;
    case kEveryMinute:
    case kEveryHour:
      sch.period = ev.Period();
      sch.time = ev.Time();
      break;
    case kEveryDay:
      sch.time = ev.Time();
      break;
    case kEveryWeek:
      sch.dayOfWeek = ev.DayOfWeek();
      sch.time = ev.Time();
      break;
    case kEveryMonth:
      sch.dayOfMonth = ev.DayOfMonth();
      sch.time = ev.Time();
      break;
    default:
      break;
  }
  s.command = ev.Command();
  s.readOnly = ev.ReadOnly();
  s.periodConfigOnly = ev.PeriodConfigOnly();
  return s;
}

// "Init" reloads everything. "Add Event" and "Edit Event" reread one event. "Delete" drops the
// stored copy and its row. Any other reason lays the list out again from the stored copies without
// rereading.
void TCadence3X::ReloadEvents(const std::string& reason, const std::string& name) {
  if (reason == "Init") return LoadAllEvents();
  std::exception_ptr failure;
  if (reason == "Add Event" || reason == "Edit Event") {
    // The old record is removed first, so the event is built afresh from the document.
    if (reason == "Edit Event") core_.Remove(name);
    failure = RereadEvent(name);
  } else if (reason == "Delete") {
    if (const StoredEvent* s = Known(name)) {
      std::optional<ListedRow> before;
      // The row's old Order and name are kept before Forget, because PlaceRow needs them to find
      // the row to remove.
      if (s->shown) before = ListedRow{s->shownOrder, s->name};
      const std::string exact = s->name;
      Forget(exact);
      PlaceRow(exact, before);
    }
  } else {
    FillList();
  }
  if (form_) form_->ClearSelection();  // as a list filled anew has none
  DisableSelectionButtons();
  // A schedule failure is rethrown only after the selection and buttons have been reset.
  if (failure) std::rethrow_exception(failure);
}

void TCadence3X::LoadAllEvents() {
  // Records, timers, stored copies and caption counts are all cleared, so nothing from the
  // previous document survives.
  core_.Clear();
  FreeTimers();
  stored_.clear();
  captions_.clear();
  std::vector<StoredEvent*> listed;  // in reading order, the store's order of names
  if (ini_->SectionExists(kEventsSection))
    for (const std::string& section : ini_->SectionNames(kEventsSection)) {
      // Remember returns a const reference into stored_, which this object owns; it is changed
      // later by FillList.
      StoredEvent& s = const_cast<StoredEvent&>(Remember(ReadEvent(section)));
      if (!s.caption.empty()) listed.push_back(&s);
    }
  FillList(listed);
  std::exception_ptr failure;
  // One clock reading is shared, so every record is computed against the same instant.
  const ClockReading now = clock_();
  for (const StoredEvent* s : listed) {
    try {
      BuildRecord(*s, now);
    } catch (const EScheduleError&) {
      // Only the first failure is kept; the remaining events are still built.
      if (!failure) failure = std::current_exception();
    }
  }
  DisableSelectionButtons();
  if (failure) std::rethrow_exception(failure);
}

// Returns the schedule failure instead of throwing, so ReloadEvents can finish updating the list
// before it rethrows.
std::exception_ptr TCadence3X::RereadEvent(const std::string& name) {
  std::optional<ListedRow> before;
  std::string exact = name;
  if (const StoredEvent* s = Known(name)) {
    if (s->shown) before = ListedRow{s->shownOrder, s->name};
    // Known ignores case; exact takes the stored spelling, so the section and the row are found by
    // the same name.
    exact = s->name;
  }
  // The event is gone from the document, so its stored copy and its row are dropped.
  if (!EventExists(exact)) {
    Forget(exact);
    PlaceRow(exact, before);
    return {};
  }
  const StoredEvent& s = Remember(ReadEvent(exact));
  PlaceRow(exact, before);
  // A captionless event loses its row through PlaceRow, and no record is built for it.
  if (s.caption.empty()) return {};
  try {
    BuildRecord(s, clock_());
  } catch (const EScheduleError&) {
    return std::current_exception();
  }
  return {};
}

const TCadence3X::StoredEvent* TCadence3X::Known(const std::string& name) const {
  // stored_ is keyed by the upper-cased name, so lookups ignore case.
  auto it = stored_.find(platform::UpperAnsiText(name));
  return it == stored_.end() ? nullptr : &it->second;
}

TCadence3X::StoredEvent* TCadence3X::Known(const std::string& name) {
  auto it = stored_.find(platform::UpperAnsiText(name));
  return it == stored_.end() ? nullptr : &it->second;
}

// Replacing an entry keeps its shown state and moves one caption count from the old caption to the
// new one: "A" to "B" takes captions_["A"] from 1 to 0 and captions_["B"] from 0 to 1. A new entry
// has an empty name, so nothing is subtracted for it.
const TCadence3X::StoredEvent& TCadence3X::Remember(StoredEvent fresh) {
  StoredEvent& s = stored_[platform::UpperAnsiText(fresh.name)];
  if (!s.name.empty()) {
    --captions_[platform::UpperAnsiText(s.caption)];
    fresh.shown = s.shown;
    fresh.shownOrder = s.shownOrder;
  }
  s = std::move(fresh);
  ++captions_[platform::UpperAnsiText(s.caption)];
  return s;
}

void TCadence3X::Forget(const std::string& name) {
  auto it = stored_.find(platform::UpperAnsiText(name));
  if (it == stored_.end()) return;
  --captions_[platform::UpperAnsiText(it->second.caption)];
  stored_.erase(it);
}

TCadenceForm::Row TCadence3X::RowOf(const StoredEvent& s) const {
  return {s.name, s.caption, s.enabled, FrequencyName(s.schedule.frequency),
          ScheduleText(s.schedule, locale_)};
}

void TCadence3X::FillList() {
  std::vector<StoredEvent*> listed;
  // Events with captions are taken in name order and then laid out by FillList below.
  for (auto& [key, s] : stored_)
    if (!s.caption.empty()) listed.push_back(&s);
  std::sort(listed.begin(), listed.end(),
            [](const StoredEvent* a, const StoredEvent* b) { return a->name < b->name; });
  FillList(listed);
}

// ListPositions turns the Orders into the display sequence of indexes into readingOrder.
void TCadence3X::FillList(const std::vector<StoredEvent*>& readingOrder) {
  std::vector<int32_t> orders;
  orders.reserve(readingOrder.size());
  for (const StoredEvent* s : readingOrder) orders.push_back(s->order);
  std::vector<TCadenceForm::Row> rows;
  rows.reserve(readingOrder.size());
  rows_.clear();
  rows_.reserve(readingOrder.size());
  negativeRows_ = 0;
  // Every event is marked hidden first, so events left out of the list stay hidden.
  for (auto& [key, s] : stored_) s.shown = false;
  for (std::size_t i : ListPositions(orders)) {
    StoredEvent& s = *readingOrder[i];
    s.shown = true;
    // The Order each row was shown with is recorded, so PlaceRow can still find the row after the
    // Order changes.
    s.shownOrder = s.order;
    rows_.push_back({s.order, s.name});
    negativeRows_ += s.order < 0;
    rows.push_back(RowOf(s));
  }
  if (form_) form_->FillList(rows);
}

namespace {

// Whether a row goes above another in a list without negative Orders: rows of Order 0 on top, the
// one read last (the greater name) first, then the others by Order, equal ones in reading order.
bool Above(int32_t orderA, const std::string& nameA, int32_t orderB, const std::string& nameB) {
  // (0, "x") goes above (3, "a"); (0, "b") goes above (0, "a"); (2, "a") goes above (5, "a"); and
  // (2, "a") goes above (2, "b").
  if ((orderA == 0) != (orderB == 0)) return orderA == 0;
  if (orderA == 0) return nameB < nameA;
  if (orderA != orderB) return orderA < orderB;
  return nameA < nameB;
}

}  // namespace

int TCadence3X::RowIndex(int32_t order, const std::string& name) const {
  // A binary search that assumes rows_ is sorted by Above, which holds only without negative
  // Orders. It returns the row itself if present, or else the place to insert it.
  auto at = std::lower_bound(rows_.begin(), rows_.end(), 0,
                             [&](const ListedRow& r, int) { return Above(r.order, r.name, order, name); });
  return static_cast<int>(at - rows_.begin());
}

void TCadence3X::PlaceRow(const std::string& name, std::optional<ListedRow> before) {
  StoredEvent* s = Known(name);
  const bool listed = s && !s->caption.empty();
  // With a negative Order anywhere, one row can move others: lay the whole list out again.
  if (negativeRows_ > 0 || (listed && s->order < 0)) return FillList();
  if (before) {
    const int row = RowIndex(before->order, before->name);
    // When the old row is not where the search expects it, rows_ is out of step with the stored
    // copies, so the whole list is filled again.
    if (row >= static_cast<int>(rows_.size()) || rows_[row].name != before->name) return FillList();
    rows_.erase(rows_.begin() + row);
    if (form_) form_->RemoveRow(row);
  }
  // An event that is no longer listed is only removed and marked hidden.
  if (!listed) {
    if (s) s->shown = false;
    return;
  }
  const int row = RowIndex(s->order, s->name);
  rows_.insert(rows_.begin() + row, ListedRow{s->order, s->name});
  s->shown = true;
  s->shownOrder = s->order;
  if (form_) form_->InsertRow(row, RowOf(*s));
}

void TCadence3X::BuildRecord(const StoredEvent& s, ClockReading now) {
  EventRec r;
  r.name = s.name;
  r.caption = s.caption;
  r.enabled = s.enabled;
  r.command = s.command;
  r.frequency = s.schedule.frequency;
  r.time = s.schedule.time;
  r.period = s.schedule.period;
  r.order = s.order;
  r.readOnly = s.readOnly;
  r.periodConfigOnly = s.periodConfigOnly;
  if (r.frequency == kOnce)
    r.date = StoredDateText(s.schedule.day, s.schedule.month, s.schedule.year, locale_);
  // Day text that is not a number becomes 0.
  if (r.frequency == kEveryWeek) r.dayOfWeek = TryStrToInt(s.schedule.dayOfWeek).value_or(0);
  if (r.frequency == kEveryMonth) r.dayOfMonth = TryStrToInt(s.schedule.dayOfMonth).value_or(0);
  // Only millisecond events get a timer; any other frequency frees a timer left over from an
  // earlier millisecond schedule.
  const EventRec& built = core_.Build(std::move(r), now, locale_);
  if (built.frequency == kEveryMillisecond)
    ApplyTimer(built);
  else
    FreeTimer(built.name);
}

void TCadence3X::RemoveRecord(const std::string& name) {
  core_.Remove(name);
  FreeTimer(name);
}

// Walks the rows in display order and writes the row index as Order and the row's check state as
// Enabled, only for events that differ. Orders 0, 2 and 5 become 0, 1 and 2.
void TCadence3X::Renumber() {
  if (!form_) return;
  negativeRows_ = 0;
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    ListedRow& row = rows_[i];
    StoredEvent* s = Known(row.name);
    const bool checked = form_->RowChecked(i);
    if (s && (s->order != i || s->enabled != checked)) {  // otherwise the document holds these already
      TEventSettings ev(*ini_, row.name);
      ev.SetOrder(i);
      ev.SetEnabled(checked);
      s->order = s->shownOrder = row.order = i;
      s->enabled = checked;
    }
    // negativeRows_ is counted again, so PlaceRow knows whether it can still place single rows.
    negativeRows_ += row.order < 0;
  }
}

}  // namespace qor::scheduler
