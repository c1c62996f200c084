// The rules of the event list, free of Qt: a bounded memory of events, oldest first; the level
// and sender filters with the state of their menu entries; Freeze and AddAllEventsToMemory; the
// add path with its exact order; the log file it writes and reads back; the snapshot arrays for
// automation clients. The rows of the view and the popup menu are the frame's (EventListView.h); the
// list tells them what to do through IEventRows. Time comes from the caller (each event carries its
// own, and the clock is only asked for the time of the list's own failure event).
//
// Ownership: the list owns its events (the memory holds them); a row of the view refers to the
// event it shows and never outlives it, because the list removes the row before it frees the event.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/Variant.h"
#include "platform/datetime/DateTime.h"
#include "platform/ui/Prompts.h"
#include "support/EventLevel.h"

namespace qor::eventlog {

using support::elAlarm;
using support::elInfo1;
using support::elInfo2;
using support::elInfo3;
using support::elWarning;
using support::TEventLevel;

// The list keeps at most this many bytes of a text in memory (50 events of 60 MB texts were 3 GB);
// the log file, the events and the forwarded lines get the whole text.
inline constexpr std::size_t kKeptTextLimit = 64 * 1024;
// A text as the list keeps it: whole up to kKeptTextLimit, else cut there with " \x85 (N bytes)".
std::string KeptText(std::string_view text);
// The size of the text a kept one stands for: what " \x85 (N bytes)" after kKeptTextLimit bytes
// says, else its own size.
std::size_t KeptTextSize(std::string_view kept);

struct TEventRec {
  int32_t Level = elWarning;  // already normalised
  double When = 0;            // automation DATE
  std::string Sender;
  std::string Description;
};

// The settings whose changes the list reports through its change hook.
enum class EventListSetting {
  MaxNoOfEvents,
  TimeFormat,
  FilterLevel,  // also every click on a level entry of the menu
  FilterSender,
  Freeze,
  AddAllEventsToMemory,
  EnablePopupClear,
  Captions,
  BackColor,
  FontColor,
  FontName,
  LogFile,
  Logging,
  SaveHistory,
  NTEventLog,  // any of the settings of the forwarding to the system log
};

// What differs between the two event log controls that use the list.
struct EventListOptions {
  int32_t maxNoOfEvents = 20;
  bool keepEveryEvent = false;         // no Freeze, no discarding: hidden events stay in memory
  bool logEveryEvent = false;          // hidden events are written to the log file too
  bool checkSenderEntries = true;      // sender entries show a check for the current sender filter
  bool filterSenderRemembers = false;  // FilterSender remembers its text and leaves the radio checks alone
  bool showAllSendersChecked = false;  // "Show all senders" at creation
  bool askToCreateDirectory = true;    // setting LogFile offers to create a missing directory
  std::string ownSender = "ChronicleNTX";  // sender of the list's own events
  // The frame's: all 21 menu entries (else the first 13, with the older captions), and whether the
  // selection stays visible while the list has no focus.
  bool fullMenu = true;
  bool hideSelectionWithoutFocus = false;

  static EventListOptions ChronicleNT() { return {}; }
  static EventListOptions ChronicleX();
};

// The rows of the view, newest at the top, each showing one event of the memory.
class IEventRows {
 public:
  virtual ~IEventRows() = default;
  virtual void InsertTop(const TEventRec* event, std::string timeText) = 0;
  // Removes the row showing `event`, searching from the bottom (where the oldest rows are).
  virtual void RemoveRowOf(const TEventRec* event) = 0;
  virtual void RemoveBottomRow() = 0;
  virtual void RemoveAllRows() = 0;
  virtual int RowCount() const = 0;
  virtual const TEventRec* SelectedEvent() const = 0;  // nullptr without a selection
  // A rebuild of all rows; rows changed in between are not announced one by one.
  virtual void BeginRebuild() = 0;
  virtual void EndRebuild() = 0;
  // The rows one event changes (it may drop the bottom row and put one on top); brackets nest.
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
  virtual void SetBusy(bool busy) = 0;  // the hourglass
  // A check, an enabled state or the sender entries of the menu changed.
  virtual void MenuChanged() = 0;
};

// A FilterLevel value that is neither a level nor an array of levels.
class EFilterLevelError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class EventListCore {
 public:
  static constexpr std::size_t kMaxRememberedSenders = 20;
  static constexpr std::size_t kMaxSenderEntries = 21;

  struct SenderEntry {
    std::string sender;  // as it arrived; the menu shows it without accelerator marks
    bool checked = false;
    friend bool operator==(const SenderEntry&, const SenderEntry&) = default;
  };
  using Compare = std::function<int(std::string_view, std::string_view)>;
  using ChangeHook = std::function<void(EventListSetting)>;
  using ForwardHook = std::function<void(int32_t levelAsPassed, const std::string& sender, const std::string& description)>;

  EventListCore(IEventRows& rows, std::function<double()> clock, EventListOptions options = {});
  ~EventListCore();
  EventListCore(const EventListCore&) = delete;
  EventListCore& operator=(const EventListCore&) = delete;

  // The add path: remember the sender, make room, keep, filter, show and log, forward. Returns the
  // number of events in memory.
  int32_t AddEvent(int32_t level, const std::string& sender, const std::string& description, double when);
  void Clear();
  void RefreshView();
  // An event of the list's own (its sender, the clock's time) through the add path.
  int32_t AddOwnEvent(int32_t level, const std::string& description);

  int32_t MaxNoOfEvents() const { return maxNoOfEvents_; }
  void SetMaxNoOfEvents(int32_t value);  // 0 or less becomes 1
  // The value as last given (or written back by a level entry).
  const automation::Variant& FilterLevel() const { return filterLevel_; }
  // Throws EFilterLevelError, leaving everything as it was, for a value that is not a level or an
  // array of levels.
  void SetFilterLevel(const automation::Variant& value);
  bool ShowsLevel(int32_t level) const { return (levelSet_ & LevelBit(level)) != 0; }
  const std::string& FilterSender() const { return filterSender_; }
  void SetFilterSender(const std::string& sender);
  bool Freeze() const { return freeze_; }
  void SetFreeze(bool on);
  bool AddAllEventsToMemory() const { return addAll_; }
  void SetAddAllEventsToMemory(bool on);
  bool EnablePopupClear() const { return popupClear_; }
  void SetEnablePopupClear(bool on);
  const std::string& TimeFormat() const { return timeFormat_; }
  void SetTimeFormat(const std::string& format);
  // The time column's text: TimeFormat, or the locale's short date and long time when it is empty.
  std::string TimeText(double when) const;

  // Fills the snapshot arrays from the memory, oldest first; returns the number of events.
  int32_t GetEventLogValues();
  automation::Variant Level() const { return levels_; }
  automation::Variant When() const { return whens_; }
  automation::Variant Sender() const { return senders_; }
  automation::Variant Description() const { return descriptions_; }

  // The menu's entries.
  void ClickLevelEntry(int32_t level);
  void PickSenderEntry(std::size_t index);
  void ClickShowAllSenders();
  void ClickFreeze() { SetFreeze(!freeze_); }
  void ClickAddAllEventsToMemory() { SetAddAllEventsToMemory(!addAll_); }
  void AskLogSize();  // "Set log size ..." through the input box
  void DeleteSelected();
  bool ShowAllSendersChecked() const { return showAll_; }
  bool ShowOnlyThisSenderChecked() const { return showOnly_; }
  const std::vector<SenderEntry>& SenderEntries() const { return entries_; }
  const std::vector<std::string>& RememberedSenders() const { return remembered_; }

  // The log file.
  const std::string& LogFile() const { return logFile_; }
  void SetLogFile(const std::string& name);
  bool Logging() const { return logging_; }
  void SetLogging(bool on);
  bool SaveHistory() const { return saveHistory_; }
  void SetSaveHistory(bool on);
  // Appends the event's line while Logging is on; a failure (a name that is no regular file among
  // them) switches Logging off and adds the list's own warning about it.
  void WriteLogLine(const TEventRec& event);
  // Reads the newest `numEvents` lines of LogFile through the add path. Throws platform::EConvertError
  // for a level or time that does not convert (the events read before it stay), std::runtime_error
  // when the file cannot be read or is no regular file; Logging and the cursor are restored either
  // way. A missing file reads as 0 lines.
  int32_t LogFileRead(int32_t numEvents);
  // The number of lines; 0 for a missing file; std::runtime_error as LogFileRead.
  int32_t LogFileNumEvents(const std::string& logfileName) const;
  // Deletes LogFile when it is a regular file; false for anything else.
  bool LogFileDelete();

  // The memory, oldest first.
  std::size_t Count() const { return memory_.size(); }
  const TEventRec& EventAt(std::size_t index) const { return *memory_[index]; }

  // The clock of the list's own events (local time as a DATE); hosts and tests may pin it.
  double Now() const { return clock_(); }
  void SetClock(std::function<double()> clock) { clock_ = std::move(clock); }
  void SetOnChange(ChangeHook hook) { onChange_ = std::move(hook); }
  void SetForward(ForwardHook hook) { forward_ = std::move(hook); }
  void SetPrompts(ui::IPrompts* prompts) { prompts_ = prompts; }
  ui::IPrompts* Prompts() const { return prompts_; }
  void SetLocale(const platform::LocaleFormats& locale) { locale_ = locale; }
  const platform::LocaleFormats& Locale() const { return locale_; }
  // Sorting and matching of remembered senders; without one, the code page's letter case is folded.
  void SetCompare(Compare compare) { compare_ = std::move(compare); }
  const EventListOptions& Options() const { return options_; }
  // Reports a change through the hook (also for the view's own settings, kept by the frame).
  void NotifyChange(EventListSetting what);

  static int32_t NormaliseLevel(int32_t level) { return level >= elAlarm && level <= elInfo3 ? level : elWarning; }
  // The image of a level in the event image list: 2 alarm, 1 warning, 0 information.
  static int ImageIndex(int32_t level);
  // The first column: "1".."3" for information levels, empty otherwise.
  static std::string LevelText(int32_t level);

 private:
  static unsigned LevelBit(int32_t level) {
    return level >= elAlarm && level <= elInfo3 ? 1u << static_cast<unsigned>(level + 1) : 0u;
  }
  bool Passes(const TEventRec& event) const;
  void ShowEvent(const TEventRec& event);
  void RememberSender(const std::string& sender);
  bool IsRemembered(const std::string& sender) const;
  void InsertRemembered(const std::string& sender);
  int CompareText(std::string_view a, std::string_view b) const;
  void CheckSenderEntries();
  static unsigned LevelSetOf(const automation::Variant& value);

  IEventRows& rows_;
  std::function<double()> clock_;
  EventListOptions options_;
  mutable std::recursive_mutex lock_;
  std::deque<std::unique_ptr<TEventRec>> memory_;

  int32_t maxNoOfEvents_;
  unsigned levelSet_;
  automation::Variant filterLevel_;
  std::string filterSender_;
  bool freeze_ = false, addAll_ = false, popupClear_ = true;
  std::string timeFormat_;
  std::vector<std::string> remembered_;
  std::vector<SenderEntry> entries_;
  bool showAll_, showOnly_ = false;
  automation::Variant levels_, whens_, senders_, descriptions_;

  std::string logFile_;
  bool logging_ = false, saveHistory_ = false;

  ChangeHook onChange_;
  ForwardHook forward_;
  ui::IPrompts* prompts_ = nullptr;
  platform::LocaleFormats locale_;
  Compare compare_;
};

}  // namespace qor::eventlog
