// The scheduler control: a table of named events kept in its ConfigXML document, a list of them with
// check boxes, buttons and a popup menu, the 500 ms tick and one timer per millisecond event, and
// the events it raises. The typed C++ API first; the dispatch interface ICadence3X and the event
// interface ICadence3XEvents over it. The schedule's rules live in Schedule and ScheduleCore.
//
// Ownership: hosts hold the control by reference count (ComPtr). The control owns its facade (and
// with it its store), its records, its timers and its form, the window a host embeds (Form()). A
// host that puts the form into a window of its own takes it out again, or releases the control,
// before that window goes; should the form be destroyed anyway, the control makes a new one. A
// handler of any event may release the last reference: the control keeps itself alive until its
// own handler returns, and a timer or form still on the call stack is deleted later.
#pragma once

#include <cstdint>
#include <functional>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/datetime/DateTime.h"
#include "platform/ui/ControlWindow.h"
#include "platform/ui/Prompts.h"
#include "scheduler/AddEditDlg.h"
#include "scheduler/CadenceWidgets.h"
#include "scheduler/ScheduleCore.h"

class QDateTime;
class QPoint;
class QDialog;
class QObject;
class QTimer;
class QWidget;

namespace qor::support {
class TLcsXInifile;
}

namespace qor::scheduler {

using automation::BStr;
using automation::DISPID;
using automation::HRESULT;
using automation::Variant;

class TCadenceForm;
class TCadenceTimer;
class FormEvents;

enum Cadence3XDispId : DISPID {
  DISPID_ConfigXML = 0x1,
  DISPID_AxBorderStyle = 0x4,
  DISPID_IsScheduledEvent = 0xf,
  DISPID_Commands = 0x12,
  DISPID_SetScheduledEvent = 0x13,
  DISPID_GetScheduledEvent = 0x14,
  DISPID_DeleteScheduledEvent = 0x15,
  DISPID_VisibleButtons = 0x16,
  DISPID_EventListColor = 0x17,
  DISPID_EventListFont = 0x18,
  DISPID_Execute = 0x19,
  DISPID_SetEnable = 0x1a,
  DISPID_SetReadOnly = 0x1b,
  DISPID_SetPeriodConfigurableOnly = 0x1c,
  DISPID_GetReadOnly = 0x1d,
  DISPID_GetPeriodConfigurableOnly = 0x1e,
  DISPID_GetEnable = 0x1f,
  DISPID_NoOfEvents = 0x20,
  DISPID_GetEventNo = 0x21,
  DISPID_SetCaption = 0x22,
  DISPID_GetCaption = 0x23,
  DISPID_CloseButton = 0x25,
  DISPID_AboutBox = -552,
};

enum Cadence3XEventId : DISPID {
  EVENT_OnActivate = 1,
  EVENT_OnClick = 2,
  EVENT_OnCreate = 3,
  EVENT_OnScheduledEvent = 4,
  EVENT_OnDblClick = 5,
  EVENT_OnDestroy = 6,
  EVENT_OnDeactivate = 7,
  EVENT_OnError = 8,
  EVENT_OnChangeEvent = 9,
  EVENT_OnCloseButtonClick = 0xa,
  EVENT_OnKeyPress = 0xb,
  EVENT_OnAddedEvent = 0xc,
  EVENT_OnDeletedEvent = 0xd,
};

// The ids of OnError.
enum CadenceErrorId : int32_t {
  kErrorNoConfiguration = 0,   // "No configuration file is defined"
  kErrorEventExists = 1,       // "Event already exist"
  kErrorNoSuchEvent = 2,       // "Event does not exist"
  kErrorCaptionExists = 3,     // "Caption already exist"
  kErrorDotInName = 4,         // "\".\" in EventName is not allowed"
  kErrorDotInCaption = 5,      // "\".\" in Caption is not allowed"
  kErrorReadOnly = 6,          // "Event is ReadOnly"
  kErrorPeriodConfigOnly = 7,  // "Event is PeriodConfigurableOnly"
  kErrorInvalidDateTime = 8,   // "Invalid date/time format"
  kErrorLcsAccess = 8,         // the store's message, or "Lcs access error"
  kErrorHostHandler = 8,       // a C++ host's OnScheduledEvent handler threw: its text, the event's name
};

// Events for C++ hosts (automation hosts get the same through the connection point). Override what
// you need.
class ICadence3XEvents {
 public:
  virtual ~ICadence3XEvents() = default;
  virtual void OnActivate() {}
  virtual void OnClick() {}
  virtual void OnCreate() {}
  virtual void OnScheduledEvent(const std::string& /*eventName*/, const std::string& /*command*/) {}
  virtual void OnDblClick() {}
  virtual void OnDestroy() {}
  virtual void OnDeactivate() {}
  virtual void OnError(int32_t /*id*/, const std::string& /*eventName*/, const std::string& /*description*/) {
  }
  virtual void OnChangeEvent(const std::string& /*eventName*/) {}
  virtual void OnCloseButtonClick() {}
  virtual void OnKeyPress(int16_t& /*key*/) {}  // set 0 to swallow the key, or another character
  virtual void OnAddedEvent(const std::string& /*eventName*/) {}
  virtual void OnDeletedEvent(const std::string& /*eventName*/) {}
};

// What GetScheduledEvent gives.
struct ScheduledEventValues {
  std::string command;
  int32_t frequency = -1;
  std::string date, time;
  int32_t period = -1;
  bool enabled = false;
};

// The local clock at a UTC moment: the local DATE and the offset from UTC, by the TZ in force.
ClockReading ReadClock(const QDateTime& utc);

class TCadence3X final : public com::RefCounted,
                         public automation::IDispatch,
                         public automation::IEventSource,
                         public ui::IControlWindow,
                         private IAddEditOwner,
                         private IScheduleEvents {
 public:
  // Creates the facade and its store; throws support::ELcsError when the store class cannot be
  // created.
  TCadence3X();
  ~TCadence3X() override;

  // Properties.
  int32_t AxBorderStyle() const { return borderStyle_; }
  void SetAxBorderStyle(int32_t style);
  const std::string& Commands() const { return commands_; }
  void SetCommands(const std::string& commands) { commands_ = commands; }
  bool VisibleButtons() const { return visibleButtons_; }
  void SetVisibleButtons(bool visible);
  bool CloseButton() const { return closeButton_; }
  void SetCloseButton(bool visible);
  uint32_t EventListColor() const;  // 0x00BBGGRR
  void SetEventListColor(uint32_t color);
  ui::FontChoice EventListFont() const;
  void SetEventListFont(const ui::FontChoice& font);
  std::string ConfigXML();
  void SetConfigXML(const std::string& document);
  int32_t NoOfEvents();

  // Methods; each reports its failures through OnError and answers false.
  void AboutBox();
  bool IsScheduledEvent(const std::string& eventName);
  bool SetScheduledEvent(const std::string& eventName, const std::string& command, int32_t frequency,
                         const std::string& date, const std::string& time, int32_t period, bool enabled);
  bool GetScheduledEvent(const std::string& eventName, ScheduledEventValues& values);
  bool DeleteScheduledEvent(const std::string& eventName);
  bool Execute(const std::string& caption);
  bool SetEnable(const std::string& eventName, bool enable);
  bool SetReadOnly(const std::string& eventName, bool value);
  bool SetPeriodConfigurableOnly(const std::string& eventName, bool value);
  bool GetReadOnly(const std::string& eventName);
  bool GetPeriodConfigurableOnly(const std::string& eventName);
  bool GetEnable(const std::string& eventName);
  bool GetEventNo(int32_t index, std::string& eventName);
  bool SetCaption(const std::string& eventName, const std::string& caption);
  std::string GetCaption(const std::string& eventName);

  // The control's window for a host to embed.
  QWidget* Form();
  // IControlWindow: the same form, for hosts that embed controls by interface.
  QWidget* Window() override { return Form(); }
  void SetEventSink(ICadence3XEvents* sink) { sink_ = sink; }
  // The clock the tick and the first firings read; tests pin it.
  void SetClock(std::function<ClockReading()> clock);
  // Questions to a person; null: Qt's dialogs over the form.
  void SetPrompts(ui::IPrompts* prompts) { prompts_ = prompts; }
  // Dates and times are read and written in these formats (default: the locale's).
  void SetLocaleFormats(const platform::LocaleFormats& formats) { locale_ = formats; }
  // How modal dialogs run (default: QDialog::exec); tests answer them.
  void SetDialogRunner(std::function<int(QDialog&)> runner) { runDialog_ = std::move(runner); }
  // The parent of the control's timers: "EventTimer", "MsTimer" and one per millisecond event,
  // named by MsTimerName; for hosts and tests that look at them.
  QObject* Timers() const { return timerOwner_; }
  const ScheduleCore& Schedule() const { return core_; }
  bool Suspended() const { return suspended_; }

  // IUnknown, IDispatch, IEventSource
  HRESULT QueryInterface(const com::Guid& iid, void** out) override;
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  HRESULT GetIDOfName(std::u16string_view name, DISPID& id) override;
  HRESULT Invoke(DISPID id, automation::InvokeKind kind, std::vector<Variant>& args, Variant* result,
                 BStr* errorText) override;
  HRESULT Advise(automation::IDispatch* sink, uint32_t& cookie) override {
    return events_.Advise(sink, cookie);
  }
  HRESULT Unadvise(uint32_t cookie) override { return events_.Unadvise(cookie); }
  HRESULT GetEventName(DISPID id, BStr& name) override;

 private:
  friend class FormEvents;

  // IAddEditOwner: for the edit dialog.
  support::TLcsXInifile& Settings() override { return *ini_; }
  void ReportError(int32_t id, const std::string& eventName, const std::string& description) override;
  ui::IPrompts& Prompts() override;
  const platform::LocaleFormats& Locale() const override { return locale_; }
  double LocalNow() override { return clock_().now; }
  void DisableSelectionButtons() override;
  // IScheduleEvents: the tick's firings.
  void Fire(const std::string& name, const std::string& command) override;

  // One event's stored values, read once for its list row and its record, and where its row is.
  struct StoredEvent {
    std::string name, caption;  // an empty caption: neither listed nor scheduled
    int32_t order = -1;
    bool enabled = false;
    StoredSchedule schedule;
    std::string command;
    bool readOnly = false, periodConfigOnly = false;
    bool shown = false;       // it has a row in the list,
    int32_t shownOrder = -1;  // placed by this Order
  };
  // A row of the list: its event's name and the Order it was placed by, top first.
  struct ListedRow {
    int32_t order;
    std::string name;
  };
  StoredEvent ReadEvent(const std::string& name);
  // Brings the list and the records up to date with the document, as the reason asks: "Init" reads
  // every event and builds every record; "Add Event" and "Edit Event" read the named event again and
  // rebuild its row and record; "Delete" takes the named event's row away; any other reason lays the
  // list out again from what was read. An event whose first firing cannot be computed stays listed
  // but unscheduled; the first such failure is thrown after the list is complete.
  void ReloadEvents(const std::string& reason, const std::string& name);
  void LoadAllEvents();
  std::exception_ptr RereadEvent(const std::string& name);
  void BuildRecord(const StoredEvent& stored, ClockReading now);
  void RemoveRecord(const std::string& name);
  void Renumber();

  // What the control has read of its document: every event under "Events", by its name in capitals,
  // and how many carry each caption. Every change the control or its dialog makes goes through here.
  const StoredEvent* Known(const std::string& name) const;
  StoredEvent* Known(const std::string& name);
  // Takes a fresh reading of one event; where its row is stays as it was.
  const StoredEvent& Remember(StoredEvent stored);
  void Forget(const std::string& name);

  // The list's rows, kept beside the form's: placed by the rule of ListPositions, which for a list
  // without negative Orders is a sort, so one row is found and placed by a binary search.
  TCadenceForm::Row RowOf(const StoredEvent& stored) const;
  void FillList();  // every listed event, laid out afresh
  void FillList(const std::vector<StoredEvent*>& readingOrder);
  // Takes the event's old row away (when it had one) and shows it where it now goes (when listed).
  void PlaceRow(const std::string& name, std::optional<ListedRow> before);
  int RowIndex(int32_t order, const std::string& name) const;
  void FreeTimers();
  void FreeTimer(const std::string& name);
  void ApplyTimer(const EventRec& record);

  bool HaveDocument();
  bool EventExists(const std::string& eventName);
  // A document and the event in it; otherwise OnError 0 or 2.
  bool KnownEvent(const std::string& eventName);
  bool IsCaptionTaken(const std::string& caption, const std::string& exceptName);
  bool Protected(const std::string& eventName);  // ReadOnly or PeriodConfigOnly

  // The timers.
  void EventTimerTimer();
  void MsTimerTimer(TCadenceTimer* timer);

  // The form.
  void BuildForm();
  void ConnectForm();
  void SelectionChanged();
  void ApplySelectionStates(int index, bool focusNew);
  void CheckBoxesChanged();
  void MoveSelected(int step);
  void NewClick(int leftOffset);
  void EditClick(int leftOffset);
  void DeleteClick();
  void ExecuteClick();
  void ShowPopup(const QPoint& at);
  int RunDialog(QDialog& dialog);

  // Events, each raised from one place to the C++ sink and the connection point.
  void RaiseSimple(DISPID id, void (ICadence3XEvents::*member)());
  void RaiseScheduledEvent(const std::string& name, const std::string& command);
  void RaiseError(int32_t id, const std::string& eventName, const std::string& description);
  void RaiseNamed(DISPID id, void (ICadence3XEvents::*member)(const std::string&), const std::string& name);
  void RaiseKeyPress(int16_t& key);

  std::unique_ptr<support::TLcsXInifile> ini_;
  std::map<std::string, StoredEvent> stored_;
  std::unordered_map<std::string, int> captions_;
  std::vector<ListedRow> rows_;
  std::size_t negativeRows_ = 0;  // rows placed by an Order below 0: the list is then no sort
  // An empty store of the same class: a new document is read here first and takes ini_'s place only
  // when the store accepts it.
  std::unique_ptr<support::TLcsXInifile> spare_;
  ScheduleCore core_;
  // Keyed by the event's name in capitals: names differing only in characters that the timer name
  // replaces still get a timer each.
  std::map<std::string, TCadenceTimer*> timers_;
  QObject* timerOwner_ = nullptr;
  QTimer* eventTimer_ = nullptr;
  QTimer* msTimer_ = nullptr;
  TCadenceForm* form_ = nullptr;
  // The context of every connection and the form's event filter: deleting it cuts them all.
  std::unique_ptr<FormEvents> link_;
  bool destroying_ = false;
  bool suspended_ = false;
  int32_t borderStyle_ = 0;
  std::string commands_ = ";";
  bool visibleButtons_ = true, closeButton_ = false;
  int selectedIndex_ = -1;
  std::string selectedName_, selectedCaption_;
  platform::LocaleFormats locale_;
  std::function<ClockReading()> clock_;
  std::function<int(QDialog&)> runDialog_;
  ui::IPrompts* prompts_ = nullptr;
  std::unique_ptr<ui::IPrompts> qtPrompts_;
  ICadence3XEvents* sink_ = nullptr;
  automation::ConnectionPoint events_;
};

}  // namespace qor::scheduler
