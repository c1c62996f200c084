/*
 * Implements the event list over a deque of owned records, oldest first. AddEvent is the single
 * entry for new events, including the list's own warnings and lines read back from the log file.
 * The filter setters rebuild the rows through RefreshView, which replays the memory through
 * ShowEvent. The recursive lock lets the add path re-enter itself when a failed log write adds a
 * warning. Menu-facing changes end with MenuChanged so the frame can redraw checks and sender
 * entries.
 */
#include "event_log/EventListCore.h"

#include <algorithm>
#include <limits>

#include "event_log/EventLogFile.h"
#include "platform/resources/Resources.h"
#include "platform/text/AnsiText.h"
#include "platform/text/AnsiCase.h"
#include "support/CsvParse.h"

namespace qor::eventlog {

using automation::SafeArray;
using automation::Variant;

namespace {

// LevelBit maps level L to bit L+1: alarm is bit 0, warning bit 1, info 1 bit 2. This matches the
// initial FilterLevel {-1, 0, 1}.
constexpr unsigned kDefaultLevels = 0b00111;  // alarm, warning, info 1

Variant LevelArray(std::initializer_list<int32_t> levels) {
  std::vector<Variant> items;
  for (int32_t l : levels) items.emplace_back(l);
  return Variant(SafeArray::Of(automation::VT_I4, std::move(items)));
}

// The snapshot arrays start as two empty elements each, until GetEventLogValues replaces them.
Variant TwoEmptyElements() { return Variant(SafeArray::Of(automation::VT_VARIANT, {Variant(), Variant()})); }

// An update bracket of the rows for the rest of a scope.
class UpdateScope {
 public:
  // Brackets nest, so an add inside a larger update still ends with a single EndUpdate for the
  // outer bracket.
  explicit UpdateScope(IEventRows& rows) : rows_(rows) { rows_.BeginUpdate(); }
  ~UpdateScope() { rows_.EndUpdate(); }

 private:
  IEventRows& rows_;
};

// The hourglass for the rest of a scope, also when the scope ends by a throw.
class BusyScope {
 public:
  explicit BusyScope(IEventRows& rows) : rows_(rows) { rows_.SetBusy(true); }
  ~BusyScope() { rows_.SetBusy(false); }

 private:
  IEventRows& rows_;
};

}  // namespace

EventListOptions EventListOptions::ChronicleX() {
  EventListOptions o;
  o.maxNoOfEvents = 250;
  o.keepEveryEvent = true;
  o.logEveryEvent = true;
  o.checkSenderEntries = false;
  o.filterSenderRemembers = true;
  o.showAllSendersChecked = true;
  o.askToCreateDirectory = false;
  // Sender of the list's own events in this control.
  o.ownSender = "ChronicleX";
  o.fullMenu = false;
  o.hideSelectionWithoutFocus = true;
  return o;
}

EventListCore::EventListCore(IEventRows& rows, std::function<double()> clock, EventListOptions options)
    : rows_(rows),
      clock_(std::move(clock)),
      options_(std::move(options)),
      maxNoOfEvents_(std::max(1, options_.maxNoOfEvents)),
      levelSet_(kDefaultLevels),
      filterLevel_(LevelArray({-1, 0, 1})),
      showAll_(options_.showAllSendersChecked),
      levels_(TwoEmptyElements()),
      whens_(TwoEmptyElements()),
      senders_(TwoEmptyElements()),
      descriptions_(TwoEmptyElements()) {}

EventListCore::~EventListCore() {
  // Locks so the memory is not freed while another thread is inside the add path.
  std::lock_guard guard(lock_);
  memory_.clear();
}

void EventListCore::NotifyChange(EventListSetting what) {
  if (onChange_) onChange_(what);
}

int EventListCore::ImageIndex(int32_t level) {
  if (level == elAlarm) return 2;
  // Warnings and any level outside -1..3 show the warning image.
  return level >= elInfo1 && level <= elInfo3 ? 0 : 1;
}

std::string EventListCore::LevelText(int32_t level) {
  return level >= elInfo1 && level <= elInfo3 ? std::to_string(level) : std::string();
}

int EventListCore::CompareText(std::string_view a, std::string_view b) const {
  // Without a compare hook, both texts are upper-cased for the code page and compared byte by
  // byte; "abc" and "ABC" compare equal.
  if (compare_) return compare_(a, b);
  const std::string ua = platform::UpperAnsiText(a), ub = platform::UpperAnsiText(b);
  return ua < ub ? -1 : ua > ub ? 1 : 0;
}

bool EventListCore::IsRemembered(const std::string& sender) const {
  // Most events come from a sender seen before under the same spelling; the comparison in the
  // user's locale is needed only for a new spelling.
  if (std::find(remembered_.begin(), remembered_.end(), sender) != remembered_.end()) return true;
  return std::any_of(remembered_.begin(), remembered_.end(),
                     [&](const std::string& r) { return CompareText(r, sender) == 0; });
}

void EventListCore::InsertRemembered(const std::string& sender) {
  // Inserts after any entries that compare equal, keeping remembered_ sorted by CompareText so the
  // oldest-in-order entry is the one dropped when the list grows past the cap.
  auto at = std::upper_bound(remembered_.begin(), remembered_.end(), sender,
                             [this](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  remembered_.insert(at, sender);
}

void EventListCore::RememberSender(const std::string& sender) {
  if (IsRemembered(sender)) return;
  InsertRemembered(sender);
  if (remembered_.size() > kMaxRememberedSenders) remembered_.erase(remembered_.begin());
  // A sender that dropped out of the remembered ones (or never got in, being first in order) comes
  // back as new; its entry is still in the menu, and a second one would push the others out.
  const bool listed = std::any_of(entries_.begin(), entries_.end(), [&](const SenderEntry& e) { return e.sender == sender; });
  if (!listed) {
    // The menu holds at most 21 sender entries; the first one added is dropped to make room.
    if (entries_.size() >= kMaxSenderEntries) entries_.erase(entries_.begin());
    // A new entry is checked only when entries show checks and it is the sender currently filtered
    // on.
    entries_.push_back({sender, options_.checkSenderEntries && sender == filterSender_});
  }
  rows_.MenuChanged();
}

bool EventListCore::Passes(const TEventRec& e) const {
  // The sender filter is an exact, case-sensitive match, unlike the remembered-sender lookup.
  return ShowsLevel(e.Level) && (filterSender_.empty() || filterSender_ == e.Sender);
}

std::string EventListCore::TimeText(double when) const {
  // An empty TimeFormat falls back to the locale's default date and time text.
  return timeFormat_.empty() ? platform::DateTimeToStr(when, locale_) : platform::FormatDateTime(timeFormat_, when, locale_);
}

void EventListCore::ShowEvent(const TEventRec& e) {
  rows_.InsertTop(&e, TimeText(e.When));
  // Only once the rows reach capacity are bottom rows trimmed, and only while there are more rows
  // than events in memory.
  if (rows_.RowCount() >= maxNoOfEvents_)
    while (rows_.RowCount() > static_cast<int>(memory_.size())) rows_.RemoveBottomRow();
}

std::string KeptText(std::string_view text) {
  if (text.size() <= kKeptTextLimit) return std::string(text);
  // For example, a 100000-byte text keeps its first 65536 bytes followed by the marker " \x85
  // (100000 bytes)".
  return std::string(text.substr(0, kKeptTextLimit)) + " \x85 (" + std::to_string(text.size()) + " bytes)";
}

std::size_t KeptTextSize(std::string_view kept) {
  constexpr std::string_view kOpen = " \x85 (", kClose = " bytes)";
  // Anything at or below the limit is taken as whole; a longer text without the exact marker or
  // with a non-digit count reports its own length.
  if (kept.size() <= kKeptTextLimit) return kept.size();
  std::string_view tail = kept.substr(kKeptTextLimit);
  if (!tail.starts_with(kOpen) || !tail.ends_with(kClose)) return kept.size();
  tail = tail.substr(kOpen.size(), tail.size() - kOpen.size() - kClose.size());
  std::size_t whole = 0;
  for (char c : tail) {
    if (c < '0' || c > '9') return kept.size();
    whole = whole * 10 + static_cast<std::size_t>(c - '0');
  }
  // For example, 65536 bytes followed by " \x85 (100000 bytes)" gives 100000. An empty count such
  // as " \x85 ( bytes)" gives the kept length.
  return tail.empty() ? kept.size() : whole;
}

int32_t EventListCore::AddEvent(int32_t level, const std::string& sender, const std::string& description, double when) {
  // The list keeps a long text cut (KeptText); its line in the file is written whole, from here.
  const bool cut = description.size() > kKeptTextLimit;
  auto event = std::make_unique<TEventRec>(
      TEventRec{NormaliseLevel(level), when, sender, cut ? KeptText(description) : description});
  // The record is built before the lock; everything from here to the return runs under it,
  // including the re-entry from WriteLogLine.
  std::lock_guard guard(lock_);
  UpdateScope update(rows_);
  RememberSender(sender);
  // Evicts from the oldest end until there is room for one more. Each row is removed before its
  // record is freed, so no row points at a freed event.
  while (!memory_.empty() && memory_.size() >= static_cast<std::size_t>(maxNoOfEvents_)) {
    rows_.RemoveRowOf(memory_.front().get());
    memory_.pop_front();
  }
  TEventRec* added = event.get();
  memory_.push_back(std::move(event));
  const bool passes = Passes(*added);
  // A frozen list still keeps and logs the event but does not show it; unfreezing rebuilds the
  // rows from memory.
  if (passes && !freeze_) ShowEvent(*added);
  // Writing may add the list's own failure event, which can evict `added`: nothing reads it after.
  if (options_.logEveryEvent || (passes && !freeze_)) {
    // The record holds the cut text, so a fresh record with the whole description goes to the log
    // file.
    if (cut)
      WriteLogLine(TEventRec{added->Level, added->When, sender, description});
    else
      WriteLogLine(*added);
  }
  // A hidden event is dropped again unless AddAllEventsToMemory or keepEveryEvent keeps it. The
  // search runs from the back because the event is normally the newest, and it may already be gone
  // if the log failure evicted it.
  if (!passes && !addAll_ && !options_.keepEveryEvent) {
    auto it = std::find_if(memory_.rbegin(), memory_.rend(), [&](const auto& e) { return e.get() == added; });
    if (it != memory_.rend()) memory_.erase(std::next(it).base());
  }
  // The count is taken before forwarding. The forward hook gets the level as passed (not
  // normalised) and the whole description.
  const auto count = static_cast<int32_t>(memory_.size());
  if (forward_) forward_(level, sender, description);
  return count;
}

void EventListCore::Clear() {
  std::lock_guard guard(lock_);
  // A rebuild bracket, so the removal is announced once rather than row by row.
  rows_.BeginRebuild();
  rows_.RemoveAllRows();
  memory_.clear();
  rows_.EndRebuild();
}

void EventListCore::RefreshView() {
  std::lock_guard guard(lock_);
  BusyScope busy(rows_);
  rows_.BeginRebuild();
  rows_.RemoveAllRows();
  // Replaying oldest first through InsertTop leaves the newest event on top, with the same
  // capacity trim as live adds.
  for (const auto& e : memory_)
    if (Passes(*e)) ShowEvent(*e);
  rows_.EndRebuild();
}

void EventListCore::SetMaxNoOfEvents(int32_t value) {
  if (value <= 0) value = 1;
  {
    std::lock_guard guard(lock_);
    // Trims the oldest events and their rows, then any extra bottom rows, even when the value is
    // unchanged; only a real change is reported.
    while (memory_.size() > static_cast<std::size_t>(value)) {
      rows_.RemoveRowOf(memory_.front().get());
      memory_.pop_front();
    }
    while (rows_.RowCount() > value) rows_.RemoveBottomRow();
  }
  if (value == maxNoOfEvents_) return;
  maxNoOfEvents_ = value;
  NotifyChange(EventListSetting::MaxNoOfEvents);
}

unsigned EventListCore::LevelSetOf(const Variant& given) {
  const Variant& value = given.Deref();
  auto add = [](unsigned set, const Variant& item) {
    auto number = automation::Convert(item.Deref(), automation::VT_I4);
    if (!number) throw EFilterLevelError("FilterLevel: " + automation::Describe(item) + " is not a level");
    return set | LevelBit(number->I4());
  };
  // An empty value gives an empty set, so no level is shown.
  if (value.IsEmpty()) return 0;
  if (const SafeArray* array = value.Array()) {
    unsigned set = 0;
    if (array->elementType == automation::VT_UI1) {
      // A byte array sets one bit per byte value 0..3; alarm (-1) cannot be given this way, and
      // larger bytes add nothing.
      for (unsigned char b : array->bytes) set |= LevelBit(b);
    } else {
      for (const Variant& item : array->items) set = add(set, item);
    }
    return set;
  }
  // A single value is one level. For example, an array {0, 1} gives 0b110 (warning and info 1).
  return add(0, value);
}

void EventListCore::SetFilterLevel(const Variant& value) {
  // Converted first, so an EFilterLevelError leaves the stored value, the set and the view
  // untouched.
  const unsigned set = LevelSetOf(value);
  filterLevel_ = value.Deref();
  const bool changed = set != levelSet_;
  levelSet_ = set;
  if (changed) NotifyChange(EventListSetting::FilterLevel);
  RefreshView();
  rows_.MenuChanged();
}

void EventListCore::ClickLevelEntry(int32_t level) {
  // Toggles the level and reports a change even though the value is rewritten from the set below.
  levelSet_ ^= LevelBit(level);
  NotifyChange(EventListSetting::FilterLevel);
  std::vector<Variant> members;
  for (int32_t l : {0, 1, 2, 3, -1})
    if (ShowsLevel(l)) members.emplace_back(l);
  // Rewritten in the order 0, 1, 2, 3, -1. From the default set, clicking info 1 leaves {0, -1};
  // clearing every level stores an empty value.
  filterLevel_ = members.empty() ? Variant() : Variant(SafeArray::Of(automation::VT_I4, std::move(members)));
  RefreshView();
  rows_.MenuChanged();
}

void EventListCore::CheckSenderEntries() {
  for (SenderEntry& e : entries_) e.checked = options_.checkSenderEntries && e.sender == filterSender_;
}

void EventListCore::SetFilterSender(const std::string& sender) {
  const bool changed = sender != filterSender_;
  if (options_.filterSenderRemembers) {
    // This mode adds the text to the remembered senders but not to the menu entries, and leaves
    // the radio checks alone.
    if (!sender.empty() && !IsRemembered(sender)) InsertRemembered(sender);
  } else {
    // Otherwise an empty sender checks "Show all senders" and any other text checks "Show only
    // this sender".
    showAll_ = sender.empty();
    showOnly_ = !sender.empty();
  }
  filterSender_ = sender;
  CheckSenderEntries();
  if (changed) NotifyChange(EventListSetting::FilterSender);
  RefreshView();
  rows_.MenuChanged();
}

void EventListCore::PickSenderEntry(std::size_t index) {
  if (index >= entries_.size()) return;
  // Picking an entry sets the filter directly and does not report a FilterSender change.
  filterSender_ = entries_[index].sender;
  RefreshView();
  showOnly_ = true;
  showAll_ = false;
  // Only the picked entry is checked, and only when entries show checks at all.
  for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i].checked = options_.checkSenderEntries && i == index;
  rows_.MenuChanged();
}

void EventListCore::ClickShowAllSenders() {
  showAll_ = !showAll_;
  showOnly_ = !showAll_;
  // Either way the sender filter is cleared, so every sender is shown again.
  filterSender_.clear();
  if (options_.checkSenderEntries)
    for (SenderEntry& e : entries_) e.checked = false;
  RefreshView();
  rows_.MenuChanged();
}

void EventListCore::SetFreeze(bool on) {
  if (on != freeze_) {
    freeze_ = on;
    NotifyChange(EventListSetting::Freeze);
    // Rebuilds the rows only on a real change, while the menu is refreshed on every call.
    RefreshView();
  }
  rows_.MenuChanged();
}

void EventListCore::SetAddAllEventsToMemory(bool on) {
  if (on != addAll_) {
    addAll_ = on;
    NotifyChange(EventListSetting::AddAllEventsToMemory);
  }
  rows_.MenuChanged();
}

void EventListCore::SetEnablePopupClear(bool on) {
  if (on != popupClear_) {
    popupClear_ = on;
    NotifyChange(EventListSetting::EnablePopupClear);
  }
  rows_.MenuChanged();
}

void EventListCore::SetTimeFormat(const std::string& format) {
  if (format == timeFormat_) return;
  timeFormat_ = format;
  NotifyChange(EventListSetting::TimeFormat);
}

int32_t EventListCore::GetEventLogValues() {
  std::lock_guard guard(lock_);
  std::vector<Variant> levels, whens, senders, descriptions;
  for (const auto& e : memory_) {
    // Levels go out as 16-bit integers, times as automation dates, and texts converted from the
    // code page. Each call replaces all four arrays with a new snapshot.
    levels.emplace_back(static_cast<int16_t>(e->Level));
    whens.emplace_back(automation::Date{e->When});
    senders.emplace_back(platform::FromAnsi(e->Sender));
    descriptions.emplace_back(platform::FromAnsi(e->Description));
  }
  levels_ = Variant(SafeArray::Of(automation::VT_VARIANT, std::move(levels)));
  whens_ = Variant(SafeArray::Of(automation::VT_VARIANT, std::move(whens)));
  senders_ = Variant(SafeArray::Of(automation::VT_VARIANT, std::move(senders)));
  descriptions_ = Variant(SafeArray::Of(automation::VT_VARIANT, std::move(descriptions)));
  return static_cast<int32_t>(memory_.size());
}

void EventListCore::AskLogSize() {
  // Does nothing without prompts or when the input box is cancelled.
  if (!prompts_) return;
  auto text = prompts_->InputBox(platform::LoadString(platform::StringId::EventLogSizeCaption),
                                 platform::LoadString(platform::StringId::EventLogSizePrompt),
                                 std::to_string(maxNoOfEvents_));
  if (!text) return;
  std::string_view t = *text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  try {
    // An entry of 0 or less becomes a capacity of 1 inside SetMaxNoOfEvents.
    SetMaxNoOfEvents(ParseDecimal(t));
  } catch (const platform::EConvertError&) {
    // not a whole number: the capacity stays
  }
}

void EventListCore::DeleteSelected() {
  // Deletion works only while the popup's clear entry is enabled, and only for a selected row
  // whose event is still in memory.
  if (!popupClear_) return;
  std::lock_guard guard(lock_);
  const TEventRec* selected = rows_.SelectedEvent();
  if (!selected) return;
  auto it = std::find_if(memory_.begin(), memory_.end(), [&](const auto& e) { return e.get() == selected; });
  if (it == memory_.end()) return;
  rows_.RemoveRowOf(selected);
  memory_.erase(it);
}

void EventListCore::SetLogFile(const std::string& name) {
  const bool changed = name != logFile_;
  // The name is stored even when unchanged, and the directory question can come again on each
  // call.
  logFile_ = name;
  const std::string folder = DirectoryPart(name);
  // The question is asked only in controls that offer it, for a non-empty folder that does not
  // exist, with prompts set, and the folder is created only on Yes.
  if (options_.askToCreateDirectory && !folder.empty() && !DirectoryExists(folder) && prompts_ &&
      prompts_->MessageBox(platform::LoadString(platform::StringId::ConfirmCaption),
                           platform::LoadString(platform::StringId::CreateDirectoryQuestion), ui::MessageButtons::YesNo,
                           ui::MessageIcon::Question) == ui::Answer::Yes)
    CreateDirectories(folder);
  if (changed) NotifyChange(EventListSetting::LogFile);
}

void EventListCore::SetLogging(bool on) {
  if (on == logging_) return;
  logging_ = on;
  NotifyChange(EventListSetting::Logging);
}

void EventListCore::SetSaveHistory(bool on) {
  if (on == saveHistory_) return;
  saveHistory_ = on;
  NotifyChange(EventListSetting::SaveHistory);
}

void EventListCore::WriteLogLine(const TEventRec& event) {
  if (!logging_) return;
  if (AppendLogLine(logFile_, FormatLogLine(event, locale_)) == AppendResult::Ok) return;
  // Logging is switched off before the warning is added, so the warning's own pass through
  // WriteLogLine returns at once instead of failing again.
  SetLogging(false);
  // A warning, shown by default: a user whose disk filled up has to learn why logging stopped.
  AddOwnEvent(elWarning, std::string(platform::LoadString(platform::StringId::LogFileUnwritable)) + " " + logFile_);
}

int32_t EventListCore::AddOwnEvent(int32_t level, const std::string& description) {
  return AddEvent(level, options_.ownSender, description, clock_());
}

int32_t EventListCore::LogFileRead(int32_t numEvents) {
  const platform::RegularFile file = OpenLogFileForReading(logFile_);
  if (!file.IsOpen()) return 0;
  // Only the newest lines are looked for, from the end of the file: a big file costs neither the
  // memory nor the time of reading it whole.
  const off_t end = file.Size();
  const LogFileTail tail = FindNewestLines(file, end, numEvents);
  // Logging is off while lines are read back, so the events read are not appended to the same file
  // again. The guard below turns it back on however the read ends.
  const bool wasLogging = logging_;
  SetLogging(false);
  struct Restore {
    EventListCore& list;
    bool on;
    ~Restore() { list.SetLogging(on); }
  } restore{*this, wasLogging};

  // A count of 0 or less is returned as given; a file without lines gives 0.
  if (numEvents <= 0 || tail.lines == 0) return numEvents <= 0 ? numEvents : 0;
  const auto r = static_cast<int32_t>(tail.lines);
  // Raises the capacity when it is smaller than the lines found, so the add path does not evict
  // the lines just read.
  if (maxNoOfEvents_ < r) SetMaxNoOfEvents(r);
  BusyScope busy(rows_);
  std::vector<std::string> f;
  ReadLogLines(file, tail.begin, end, [&](std::string_view line) {
    support::TCSVParse::SplitFields(line, f);
    if (f.empty()) return;
    // Fields are level, time, sender and description; missing trailing fields read as empty, and a
    // bad level or time throws from here.
    const int32_t level = ParseDecimal(f[0]);
    const double when = ParseLogTime(f.size() > 1 ? f[1] : std::string());
    AddEvent(level, f.size() > 2 ? f[2] : std::string(), f.size() > 3 ? f[3] : std::string(), when);
  });
  // Returns the number of lines found, which can differ from the number of events left in memory
  // after filtering.
  return r;
}

int32_t EventListCore::LogFileNumEvents(const std::string& logfileName) const {
  // An empty name counts the lines of LogFile; the count is capped at the largest 32-bit value.
  const platform::RegularFile file = OpenLogFileForReading(logfileName.empty() ? logFile_ : logfileName);
  if (!file.IsOpen()) return 0;
  return static_cast<int32_t>(std::min<int64_t>(CountLogLines(file), std::numeric_limits<int32_t>::max()));
}

bool EventListCore::LogFileDelete() { return DeleteLogFile(logFile_); }

}  // namespace qor::eventlog
