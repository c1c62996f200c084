#include "scheduler/CadenceImpl.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QPalette>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "platform/com/Identifiers.h"
#include "platform/datetime/QtDateTime.h"
#include "platform/resources/Resources.h"
#include "platform/text/AnsiCase.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/ActiveForm.h"
#include "platform/ui/OleColor.h"
#include "platform/ui/QtPrompts.h"
#include "platform/ui/QtText.h"
#include "scheduler/CadenceWidgets.h"
#include "scheduler/LCSAccess.h"
#include "scheduler/QtTexts.h"
#include "support/LcsXInifile.h"

namespace qor::scheduler {

using namespace automation;
using platform::FromAnsi;
using platform::LoadString;
using platform::StringId;
using platform::ToAnsi;

namespace {

constexpr const char* kLcsAccessError = "Lcs access error";
constexpr int kButtonOffset = 550, kMenuOffset = 200;

// How many handlers that Qt called (timers, widgets) are on this thread's call stack.
thread_local int gHandlerDepth = 0;

// Deletes a timer or widget of the control, later when it may be the one whose handler is running.
void Dispose(QObject* object) {
  if (!object) return;
  if (gHandlerDepth > 0)
    object->deleteLater();
  else
    delete object;
}

}  // namespace

// One periodic timer per millisecond event; it refers to its record by the record's serial number.
class TCadenceTimer : public QTimer {
 public:
  uint64_t serial = 0;
};

// A C++ host's handler of OnScheduledEvent threw: the event it was raised for and the host's text.
class EHostHandlerError : public std::runtime_error {
 public:
  EHostHandlerError(std::string eventName, const std::string& message)
      : std::runtime_error(message), eventName_(std::move(eventName)) {}
  const std::string& EventName() const { return eventName_; }

 private:
  std::string eventName_;
};

// Inside a handler that Qt called: keeps the control alive until the handler returns, and tells
// Dispose that the sender may be on the call stack.
class HandlerScope {
 public:
  explicit HandlerScope(TCadence3X* control) {
    ++gHandlerDepth;
    keep_ = com::ComPtr<TCadence3X>(control);
  }
  ~HandlerScope() {
    keep_.Reset();
    --gHandlerDepth;
  }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  com::ComPtr<TCadence3X> keep_;
};

// The context of the control's connections and the filter of the form's events: clicks and double
// clicks on the form, characters typed anywhere in it, and entering the list view.
class FormEvents : public QObject {
 public:
  explicit FormEvents(TCadence3X& control) : control_(control) {}

  // Runs a handler of the control with the scope held and every failure reported.
  template <class F>
  void Guarded(F&& handler) {
    HandlerScope scope(&control_);
    try {
      handler();
    } catch (const EScheduleError&) {
      control_.RaiseError(kErrorInvalidDateTime, control_.selectedName_, "Invalid date/time format");
    } catch (const EHostHandlerError& e) {
      control_.RaiseError(kErrorHostHandler, e.EventName(), e.what());
    } catch (const std::exception& e) {
      control_.RaiseError(kErrorLcsAccess, kLcsAccessError, e.what());
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    TCadenceForm* form = control_.form_;
    if (!form) return false;
    switch (e->type()) {
      case QEvent::MouseButtonRelease:
        if (watched == form)
          Guarded([&] { control_.RaiseSimple(EVENT_OnClick, &ICadence3XEvents::OnClick); });
        return false;
      case QEvent::MouseButtonDblClick:
        if (watched == form)
          Guarded([&] { control_.RaiseSimple(EVENT_OnDblClick, &ICadence3XEvents::OnDblClick); });
        return false;
      case QEvent::FocusIn:
        if (watched == form->EventsListView)
          Guarded([&] {
            int row = form->SelectedRow();
            if (row >= 0) control_.ApplySelectionStates(row, false);
          });
        return false;
      case QEvent::KeyPress:
        return KeyPress(watched, static_cast<QKeyEvent*>(e));
      default:
        return false;
    }
  }

 private:
  // A character reaches the host first; it may swallow it (0) or put another in its place.
  bool KeyPress(QObject* watched, QKeyEvent* e) {
    return ui::FormKeyPress(watched, e, replaying_, [this](int16_t& key) { Guarded([&] { control_.RaiseKeyPress(key); }); });
  }

  TCadence3X& control_;
  bool replaying_ = false;
};


ClockReading ReadClock(const QDateTime& utc) {
  const QDateTime local = utc.toLocalTime();
  return {platform::FromQDateTime(local), local.offsetFromUtc()};
}

namespace {

const DispatchTable<TCadence3X>& Table() {
  static const DispatchTable<TCadence3X> table = [] {
    DispatchTable<TCadence3X> t;
    using C = TCadence3X;
    auto text = [](const std::string& s) { return Variant(FromAnsi(s)); };
    auto arg = [](DispCall& c, std::size_t i) { return ToAnsi(c.Str(i)); };
    t.Property(
        DISPID_ConfigXML, u"ConfigXML", {}, VT_BSTR,
        [text](C& o, DispCall& c) { return c.Result() = text(o.ConfigXML()), S_OK; },
        [arg](C& o, DispCall& c) { return o.SetConfigXML(arg(c, 0)), S_OK; });
    t.Property(
        DISPID_AxBorderStyle, u"AxBorderStyle", {}, VT_I4,
        [](C& o, DispCall& c) { return c.Result() = o.AxBorderStyle(), S_OK; },
        [](C& o, DispCall& c) { return o.SetAxBorderStyle(c.I4(0)), S_OK; });
    t.Method(DISPID_IsScheduledEvent, u"IsScheduledEvent", {VT_BSTR},
             [arg](C& o, DispCall& c) { return c.Result() = o.IsScheduledEvent(arg(c, 0)), S_OK; });
    t.Property(
        DISPID_Commands, u"Commands", {}, VT_BSTR,
        [text](C& o, DispCall& c) { return c.Result() = text(o.Commands()), S_OK; },
        [arg](C& o, DispCall& c) { return o.SetCommands(arg(c, 0)), S_OK; });
    t.Method(DISPID_SetScheduledEvent, u"SetScheduledEvent",
             {VT_BSTR, VT_BSTR, VT_I4, VT_BSTR, VT_BSTR, VT_I4, VT_BOOL}, [arg](C& o, DispCall& c) {
               return c.Result() = o.SetScheduledEvent(arg(c, 0), arg(c, 1), c.I4(2), arg(c, 3), arg(c, 4),
                                                       c.I4(5), c.Bool(6)),
                      S_OK;
             });
    t.Method(DISPID_GetScheduledEvent, u"GetScheduledEvent",
             {VT_BSTR, kOutParam, kOutParam, kOutParam, kOutParam, kOutParam, kOutParam},
             [arg, text](C& o, DispCall& c) {
               ScheduledEventValues v;
               const bool found = o.GetScheduledEvent(arg(c, 0), v);
               if (!found) v = ScheduledEventValues{{}, 0, {}, {}, 0, false};
               c.SetOut(1, text(v.command));
               c.SetOut(2, Variant(v.frequency));
               c.SetOut(3, text(v.date));
               c.SetOut(4, text(v.time));
               c.SetOut(5, Variant(v.period));
               c.SetOut(6, Variant(v.enabled));
               return c.Result() = found, S_OK;
             });
    t.Method(DISPID_DeleteScheduledEvent, u"DeleteScheduledEvent", {VT_BSTR},
             [arg](C& o, DispCall& c) { return c.Result() = o.DeleteScheduledEvent(arg(c, 0)), S_OK; });
    t.Property(
        DISPID_VisibleButtons, u"VisibleButtons", {}, VT_BOOL,
        [](C& o, DispCall& c) { return c.Result() = o.VisibleButtons(), S_OK; },
        [](C& o, DispCall& c) { return o.SetVisibleButtons(c.Bool(0)), S_OK; });
    t.Property(
        DISPID_EventListColor, u"EventListColor", {}, VT_I4,
        [](C& o, DispCall& c) { return c.Result() = static_cast<int32_t>(o.EventListColor()), S_OK; },
        [](C& o, DispCall& c) { return o.SetEventListColor(static_cast<uint32_t>(c.I4(0))), S_OK; });
    t.Property(
        DISPID_EventListFont, u"EventListFont", {}, VT_BSTR,
        [text](C& o, DispCall& c) { return c.Result() = text(ui::FontChoiceText(o.EventListFont())), S_OK; },
        [arg](C& o, DispCall& c) { return o.SetEventListFont(ui::FontChoiceOf(arg(c, 0))), S_OK; });
    t.Method(DISPID_Execute, u"Execute", {VT_BSTR},
             [arg](C& o, DispCall& c) { return c.Result() = o.Execute(arg(c, 0)), S_OK; });
    t.Method(DISPID_SetEnable, u"SetEnable", {VT_BSTR, VT_BOOL},
             [arg](C& o, DispCall& c) { return c.Result() = o.SetEnable(arg(c, 0), c.Bool(1)), S_OK; });
    t.Method(DISPID_SetReadOnly, u"SetReadOnly", {VT_BSTR, VT_BOOL},
             [arg](C& o, DispCall& c) { return c.Result() = o.SetReadOnly(arg(c, 0), c.Bool(1)), S_OK; });
    t.Method(DISPID_SetPeriodConfigurableOnly, u"SetPeriodConfigurableOnly", {VT_BSTR, VT_BOOL},
             [arg](C& o, DispCall& c) {
               return c.Result() = o.SetPeriodConfigurableOnly(arg(c, 0), c.Bool(1)), S_OK;
             });
    t.Method(DISPID_GetReadOnly, u"GetReadOnly", {VT_BSTR},
             [arg](C& o, DispCall& c) { return c.Result() = o.GetReadOnly(arg(c, 0)), S_OK; });
    t.Method(DISPID_GetPeriodConfigurableOnly, u"GetPeriodConfigurableOnly", {VT_BSTR},
             [arg](C& o, DispCall& c) { return c.Result() = o.GetPeriodConfigurableOnly(arg(c, 0)), S_OK; });
    t.Method(DISPID_GetEnable, u"GetEnable", {VT_BSTR},
             [arg](C& o, DispCall& c) { return c.Result() = o.GetEnable(arg(c, 0)), S_OK; });
    t.Property(DISPID_NoOfEvents, u"NoOfEvents", {}, VT_I4,
               [](C& o, DispCall& c) { return c.Result() = o.NoOfEvents(), S_OK; });
    t.Method(DISPID_GetEventNo, u"GetEventNo", {VT_I4, kOutParam}, [text](C& o, DispCall& c) {
      std::string name;
      const bool found = o.GetEventNo(c.I4(0), name);
      c.SetOut(1, text(name));
      return c.Result() = found, S_OK;
    });
    t.Method(DISPID_SetCaption, u"SetCaption", {VT_BSTR, VT_BSTR},
             [arg](C& o, DispCall& c) { return c.Result() = o.SetCaption(arg(c, 0), arg(c, 1)), S_OK; });
    t.Method(DISPID_GetCaption, u"GetCaption", {VT_BSTR},
             [arg, text](C& o, DispCall& c) { return c.Result() = text(o.GetCaption(arg(c, 0))), S_OK; });
    t.Property(
        DISPID_CloseButton, u"CloseButton", {}, VT_BOOL,
        [](C& o, DispCall& c) { return c.Result() = o.CloseButton(), S_OK; },
        [](C& o, DispCall& c) { return o.SetCloseButton(c.Bool(0)), S_OK; });
    t.Method(DISPID_AboutBox, u"AboutBox", {}, [](C& o, DispCall&) { return o.AboutBox(), S_OK; });
    return t;
  }();
  return table;
}

}  // namespace

TCadence3X::TCadence3X()
    : ini_(std::make_unique<support::TLcsXInifile>("Cadence3")),
      spare_(std::make_unique<support::TLcsXInifile>("Cadence3")),
      link_(std::make_unique<FormEvents>(*this)),
      locale_(platform::LocaleFormatsOf(QLocale())),
      clock_([] { return ReadClock(QDateTime::currentDateTimeUtc()); }) {
  RaiseSimple(EVENT_OnCreate, &ICadence3XEvents::OnCreate);  // before any host could connect, as forms do
  for (support::TLcsXInifile* ini : {ini_.get(), spare_.get()})
    ini->SetOnError([this](support::TXLcs*, const std::string& message) {
      RaiseError(kErrorLcsAccess, kLcsAccessError, message);
    });
  timerOwner_ = new QObject;
  timerOwner_->setObjectName("Timers");
  eventTimer_ = new QTimer(timerOwner_);
  eventTimer_->setObjectName("EventTimer");
  eventTimer_->setInterval(500);
  QObject::connect(eventTimer_, &QTimer::timeout, link_.get(), [this] { EventTimerTimer(); });
  eventTimer_->start();
  // Never started: it only names the handler the millisecond timers share.
  msTimer_ = new QTimer(timerOwner_);
  msTimer_->setObjectName("MsTimer");
  msTimer_->setInterval(0);
  BuildForm();
  try {
    ReloadEvents("Init", {});
  } catch (const std::exception&) {
    // a new store holds no events
  }
}

TCadence3X::~TCadence3X() {
  destroying_ = true;
  link_.reset();  // no handler runs from here on
  FreeTimers();
  eventTimer_->stop();
  Dispose(timerOwner_);  // with EventTimer and MsTimer
  try {
    Renumber();  // the list's order and check boxes go into the document
  } catch (const std::exception&) {
  }
  core_.Clear();
  ini_.reset();
  spare_.reset();
  RaiseSimple(EVENT_OnDestroy, &ICadence3XEvents::OnDestroy);
  if (form_) {
    form_->hide();
    Dispose(form_);
  }
}

// --- the form ----------------------------------------------------------------------------------

QWidget* TCadence3X::Form() {
  return form_;
}

void TCadence3X::BuildForm() {
  form_ = new TCadenceForm;
  form_->SetBorderStyle(borderStyle_);
  form_->ButtonPanel->setVisible(visibleButtons_);
  form_->LayOutButtons(closeButton_);
  ConnectForm();
  DisableSelectionButtons();
}

void TCadence3X::ConnectForm() {
  FormEvents* link = link_.get();
  TCadenceForm* f = form_;
  f->installEventFilter(link);
  for (QWidget* w : f->findChildren<QWidget*>()) w->installEventFilter(link);
  QTreeWidget* list = f->EventsListView;
  auto on = [link](auto handler) { return [link, handler] { link->Guarded(handler); }; };
  QObject::connect(list, &QTreeWidget::itemSelectionChanged, link, on([this] { SelectionChanged(); }));
  QObject::connect(list, &QTreeWidget::itemClicked, link, [this, link](QTreeWidgetItem* item) {
    link->Guarded([&] { ApplySelectionStates(form_->EventsListView->indexOfTopLevelItem(item), true); });
  });
  QObject::connect(list, &QTreeWidget::itemChanged, link, [this, link](QTreeWidgetItem*, int column) {
    if (column == 0) link->Guarded([&] { CheckBoxesChanged(); });
  });
  QObject::connect(list, &QWidget::customContextMenuRequested, link,
                   [this, link](const QPoint& at) { link->Guarded([&] { ShowPopup(at); }); });
  QObject::connect(f->btnClose, &QPushButton::clicked, link, on([this] {
                     RaiseSimple(EVENT_OnCloseButtonClick, &ICadence3XEvents::OnCloseButtonClick);
                   }));
  QObject::connect(f->btnNew, &QPushButton::clicked, link, on([this] { NewClick(kButtonOffset); }));
  QObject::connect(f->btnEdit, &QPushButton::clicked, link, on([this] { EditClick(kButtonOffset); }));
  QObject::connect(f->btnUp, &QPushButton::clicked, link, on([this] { MoveSelected(-1); }));
  QObject::connect(f->btnDown, &QPushButton::clicked, link, on([this] { MoveSelected(1); }));
  QObject::connect(f->btnDelete, &QPushButton::clicked, link, on([this] { DeleteClick(); }));
  QObject::connect(f->btnExecute, &QPushButton::clicked, link, on([this] { ExecuteClick(); }));
  QObject::connect(f->NewMenuItem, &QAction::triggered, link, on([this] { NewClick(kMenuOffset); }));
  QObject::connect(f->EditMenuItem, &QAction::triggered, link, on([this] { EditClick(kMenuOffset); }));
  QObject::connect(f->DeleteMenuItem, &QAction::triggered, link, on([this] { DeleteClick(); }));
  QObject::connect(f->ExecuteMenuItem, &QAction::triggered, link, on([this] { ExecuteClick(); }));
  ui::ConnectFormActivation([this]() -> QWidget* { return form_; }, link, [this, link](bool active) {
    link->Guarded([&] {
      if (active)
        RaiseSimple(EVENT_OnActivate, &ICadence3XEvents::OnActivate);
      else
        RaiseSimple(EVENT_OnDeactivate, &ICadence3XEvents::OnDeactivate);
    });
  });
  // A host that destroyed the form with its own window gets a new one.
  QObject::connect(f, &QObject::destroyed, link, [this, link] {
    if (destroying_) return;
    link->Guarded([&] {
      BuildForm();
      ReloadEvents({}, {});
    });
  });
}

void TCadence3X::DisableSelectionButtons() {
  selectedIndex_ = -1;
  selectedName_.clear();
  selectedCaption_.clear();
  if (!form_) return;
  for (QPushButton* b : {form_->btnEdit, form_->btnDelete, form_->btnUp, form_->btnDown, form_->btnExecute})
    b->setEnabled(false);
  for (QAction* a : {form_->EditMenuItem, form_->DeleteMenuItem, form_->ExecuteMenuItem})
    a->setEnabled(false);
  form_->btnNew->setEnabled(true);
  form_->NewMenuItem->setEnabled(true);
}

void TCadence3X::SelectionChanged() {
  const int row = form_->SelectedRow();
  if (row < 0)
    DisableSelectionButtons();
  else
    ApplySelectionStates(row, false);
}

void TCadence3X::ApplySelectionStates(int index, bool focusNew) {
  if (index < 0 || index >= form_->RowCount()) return;
  selectedIndex_ = index;
  selectedName_ = form_->RowName(index);
  selectedCaption_ = A(form_->EventsListView->topLevelItem(index)->text(0));
  for (QPushButton* b : {form_->btnExecute, form_->btnEdit, form_->btnNew}) b->setEnabled(true);
  for (QAction* a : {form_->NewMenuItem, form_->EditMenuItem, form_->ExecuteMenuItem}) a->setEnabled(true);
  const bool deletable = !EventExists(selectedName_) || !Protected(selectedName_);
  form_->btnDelete->setEnabled(deletable);
  form_->DeleteMenuItem->setEnabled(deletable);
  const int count = form_->RowCount();
  form_->btnUp->setEnabled(index > 0);
  form_->btnDown->setEnabled(index < count - 1);
  // Only after a click: moving through the list with the keys keeps the focus in the list.
  if (focusNew && visibleButtons_) form_->btnNew->setFocus();
}

void TCadence3X::CheckBoxesChanged() {
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    const std::string name = rows_[i].name;
    StoredEvent* s = Known(name);
    const bool checked = form_->RowChecked(i);
    if (!s || s->enabled == checked) continue;
    TEventSettings(*ini_, name).SetEnabled(checked);
    s->enabled = checked;
    if (EventRec* r = core_.Find(name)) {
      r->enabled = checked;  // the next firing stays as it was
      if (r->frequency == kEveryMillisecond) ApplyTimer(*r);
    }
    RaiseNamed(EVENT_OnChangeEvent, &ICadence3XEvents::OnChangeEvent, name);
  }
}

void TCadence3X::MoveSelected(int step) {
  const int from = form_->SelectedRow();
  const int to = from + step;
  if (from < 0 || to < 0 || to >= form_->RowCount()) return;
  form_->MoveRow(from, to);
  ListedRow moved = std::move(rows_[from]);
  rows_.erase(rows_.begin() + from);
  rows_.insert(rows_.begin() + to, std::move(moved));
  form_->SelectRow(to);
  ApplySelectionStates(to, false);
  form_->EventsListView->setFocus();
  Renumber();
}

int TCadence3X::RunDialog(QDialog& dialog) {
  return runDialog_ ? runDialog_(dialog) : dialog.exec();
}

void TCadence3X::NewClick(int leftOffset) {
  TfrmAddEdit dialog(*this, form_);
  dialog.setWindowTitle(L(StringId::CadenceAddEvent));
  dialog.PrepareAdd(form_->RowCount());
  dialog.OfferCommands(commands_);
  dialog.btnCancel->setFocus();
  const QPoint at = QCursor::pos();
  dialog.move(std::max(0, at.x() - leftOffset), at.y());
  RunDialog(dialog);
  if (!dialog.Saved()) return;
  const std::string name = dialog.SavedName();
  if (EventExists(name)) Remember(ReadEvent(name));  // what a handler asks of the control is true already
  RaiseNamed(EVENT_OnAddedEvent, &ICadence3XEvents::OnAddedEvent, name);
  try {
    ReloadEvents("Add Event", name);
  } catch (const EScheduleError&) {
    RaiseError(kErrorInvalidDateTime, name, "Invalid date/time format");
  }
}

void TCadence3X::EditClick(int leftOffset) {
  const int index = form_->SelectedRow();
  const std::string name = form_->RowName(index);
  if (index < 0 || !EventExists(name)) return;
  TfrmAddEdit dialog(*this, form_);
  dialog.setWindowTitle(L(StringId::CadenceEditEvent));
  dialog.OfferCommands(commands_);
  std::string reason;
  if (!dialog.LoadEvent(name, index, reason)) {
    RaiseError(kErrorInvalidDateTime, name, "Invalid date/time format");
    return;
  }
  dialog.btnCancel->setFocus();
  const QPoint at = QCursor::pos();
  dialog.move(std::max(0, at.x() - leftOffset), at.y());
  RunDialog(dialog);
  if (!dialog.Saved()) return;
  if (EventExists(name)) Remember(ReadEvent(name));
  RaiseNamed(EVENT_OnChangeEvent, &ICadence3XEvents::OnChangeEvent, name);
  suspended_ = true;
  RemoveRecord(name);
  try {
    ReloadEvents("Edit Event", name);
  } catch (const EScheduleError&) {
    RaiseError(kErrorInvalidDateTime, name, "Invalid date/time format");
  }
  suspended_ = false;
  form_->SelectRow(index);
  form_->EventsListView->setFocus();
}

void TCadence3X::DeleteClick() {
  const int index = form_->SelectedRow();
  const std::string name = form_->RowName(index);
  if (index < 0 || !EventExists(name)) return;
  TEventSettings ev(*ini_, name);
  const bool readOnly = ev.ReadOnly(), periodOnly = ev.PeriodConfigOnly();
  if (readOnly) RaiseError(kErrorReadOnly, name, "Event is ReadOnly");
  if (periodOnly) RaiseError(kErrorPeriodConfigOnly, name, "Event is PeriodConfigurableOnly");
  if (readOnly || periodOnly) return;
  const std::string caption = A(form_->EventsListView->topLevelItem(index)->text(0));
  const std::string question =
      platform::FormatString(LoadString(StringId::CadenceDeleteQuestion), caption.c_str());
  if (Prompts().MessageBox(LoadString(StringId::ConfirmCaption), question, ui::MessageButtons::YesNo,
                           ui::MessageIcon::Question) != ui::Answer::Yes)
    return;
  ini_->EraseSection(std::string(kEventsSection) + "." + name);
  RaiseNamed(EVENT_OnDeletedEvent, &ICadence3XEvents::OnDeletedEvent, name);
  RemoveRecord(name);
  ReloadEvents("Delete", name);
  Renumber();
}

void TCadence3X::ExecuteClick() {
  const int index = form_->SelectedRow();
  if (index < 0) return;
  Execute(A(form_->EventsListView->topLevelItem(index)->text(0)));
}

void TCadence3X::ShowPopup(const QPoint& at) {
  form_->EventHandlingPopupMenu->popup(form_->EventsListView->viewport()->mapToGlobal(at));
}

ui::IPrompts& TCadence3X::Prompts() {
  if (prompts_) return *prompts_;
  if (!qtPrompts_) qtPrompts_ = std::make_unique<ui::QtPrompts>(form_);
  return *qtPrompts_;
}

// --- the list and the records ------------------------------------------------------------------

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
  switch (sch.frequency) {
    case kOnce:
      sch.day = ev.Day(Use::Load);
      sch.month = ev.Month(Use::Load);
      sch.year = ev.Year(Use::Load);
      sch.time = ev.Time();
      break;
    case kEveryMillisecond:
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

void TCadence3X::ReloadEvents(const std::string& reason, const std::string& name) {
  if (reason == "Init") return LoadAllEvents();
  std::exception_ptr failure;
  if (reason == "Add Event" || reason == "Edit Event") {
    if (reason == "Edit Event") core_.Remove(name);
    failure = RereadEvent(name);
  } else if (reason == "Delete") {
    if (const StoredEvent* s = Known(name)) {
      std::optional<ListedRow> before;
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
  if (failure) std::rethrow_exception(failure);
}

void TCadence3X::LoadAllEvents() {
  core_.Clear();
  FreeTimers();
  stored_.clear();
  captions_.clear();
  std::vector<StoredEvent*> listed;  // in reading order, the store's order of names
  if (ini_->SectionExists(kEventsSection))
    for (const std::string& section : ini_->SectionNames(kEventsSection)) {
      StoredEvent& s = const_cast<StoredEvent&>(Remember(ReadEvent(section)));
      if (!s.caption.empty()) listed.push_back(&s);
    }
  FillList(listed);
  std::exception_ptr failure;
  const ClockReading now = clock_();
  for (const StoredEvent* s : listed) {
    try {
      BuildRecord(*s, now);
    } catch (const EScheduleError&) {
      if (!failure) failure = std::current_exception();
    }
  }
  DisableSelectionButtons();
  if (failure) std::rethrow_exception(failure);
}

std::exception_ptr TCadence3X::RereadEvent(const std::string& name) {
  std::optional<ListedRow> before;
  std::string exact = name;
  if (const StoredEvent* s = Known(name)) {
    if (s->shown) before = ListedRow{s->shownOrder, s->name};
    exact = s->name;
  }
  if (!EventExists(exact)) {
    Forget(exact);
    PlaceRow(exact, before);
    return {};
  }
  const StoredEvent& s = Remember(ReadEvent(exact));
  PlaceRow(exact, before);
  if (s.caption.empty()) return {};
  try {
    BuildRecord(s, clock_());
  } catch (const EScheduleError&) {
    return std::current_exception();
  }
  return {};
}

const TCadence3X::StoredEvent* TCadence3X::Known(const std::string& name) const {
  auto it = stored_.find(platform::UpperAnsiText(name));
  return it == stored_.end() ? nullptr : &it->second;
}

TCadence3X::StoredEvent* TCadence3X::Known(const std::string& name) {
  auto it = stored_.find(platform::UpperAnsiText(name));
  return it == stored_.end() ? nullptr : &it->second;
}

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
  return {s.name, s.caption, s.enabled, FrequencyName(s.schedule.frequency), ScheduleText(s.schedule, locale_)};
}

void TCadence3X::FillList() {
  std::vector<StoredEvent*> listed;
  for (auto& [key, s] : stored_)
    if (!s.caption.empty()) listed.push_back(&s);
  std::sort(listed.begin(), listed.end(), [](const StoredEvent* a, const StoredEvent* b) { return a->name < b->name; });
  FillList(listed);
}

void TCadence3X::FillList(const std::vector<StoredEvent*>& readingOrder) {
  std::vector<int32_t> orders;
  orders.reserve(readingOrder.size());
  for (const StoredEvent* s : readingOrder) orders.push_back(s->order);
  std::vector<TCadenceForm::Row> rows;
  rows.reserve(readingOrder.size());
  rows_.clear();
  rows_.reserve(readingOrder.size());
  negativeRows_ = 0;
  for (auto& [key, s] : stored_) s.shown = false;
  for (std::size_t i : ListPositions(orders)) {
    StoredEvent& s = *readingOrder[i];
    s.shown = true;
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
  if ((orderA == 0) != (orderB == 0)) return orderA == 0;
  if (orderA == 0) return nameB < nameA;
  if (orderA != orderB) return orderA < orderB;
  return nameA < nameB;
}

}  // namespace

int TCadence3X::RowIndex(int32_t order, const std::string& name) const {
  auto at = std::lower_bound(rows_.begin(), rows_.end(), 0, [&](const ListedRow& r, int) {
    return Above(r.order, r.name, order, name);
  });
  return static_cast<int>(at - rows_.begin());
}

void TCadence3X::PlaceRow(const std::string& name, std::optional<ListedRow> before) {
  StoredEvent* s = Known(name);
  const bool listed = s && !s->caption.empty();
  // With a negative Order anywhere, one row can move others: lay the whole list out again.
  if (negativeRows_ > 0 || (listed && s->order < 0)) return FillList();
  if (before) {
    const int row = RowIndex(before->order, before->name);
    if (row >= static_cast<int>(rows_.size()) || rows_[row].name != before->name) return FillList();
    rows_.erase(rows_.begin() + row);
    if (form_) form_->RemoveRow(row);
  }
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
  if (r.frequency == kEveryWeek) r.dayOfWeek = TryStrToInt(s.schedule.dayOfWeek).value_or(0);
  if (r.frequency == kEveryMonth) r.dayOfMonth = TryStrToInt(s.schedule.dayOfMonth).value_or(0);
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

void TCadence3X::ApplyTimer(const EventRec& record) {
  TCadenceTimer*& timer = timers_[platform::UpperAnsiText(record.name)];
  if (!timer) {
    timer = new TCadenceTimer;
    timer->setParent(timerOwner_);
    TCadenceTimer* t = timer;
    QObject::connect(t, &QTimer::timeout, link_.get(), [this, t] { MsTimerTimer(t); });
  }
  timer->setObjectName(QString::fromLatin1(MsTimerName(record.name)));
  timer->serial = record.serial;
  // A period of 0 never fires (a Qt timer of 0 would fire at every turn of the event loop).
  if (record.enabled && record.period > 0) {
    if (timer->interval() != record.period || !timer->isActive()) timer->start(record.period);
  } else {
    timer->stop();
  }
}

void TCadence3X::FreeTimer(const std::string& name) {
  auto it = timers_.find(platform::UpperAnsiText(name));
  if (it == timers_.end()) return;
  it->second->stop();
  Dispose(it->second);
  timers_.erase(it);
}

void TCadence3X::FreeTimers() {
  for (auto& [key, timer] : timers_) {
    timer->stop();
    Dispose(timer);
  }
  timers_.clear();
}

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
    negativeRows_ += row.order < 0;
  }
}

// --- timers ------------------------------------------------------------------------------------

void TCadence3X::EventTimerTimer() {
  if (suspended_) return;
  link_->Guarded(
      [this] { core_.Tick(clock_(), *this); });  // a C++ handler's exception ends the pass, not the process
}

void TCadence3X::MsTimerTimer(TCadenceTimer* timer) {
  if (suspended_) return;
  const EventRec* r = core_.FindBySerial(timer->serial);
  if (!r || !r->enabled) return;
  const std::string name = r->name, command = r->command;
  link_->Guarded([&] { Fire(name, command); });
}

void TCadence3X::Fire(const std::string& name, const std::string& command) {
  try {
    RaiseScheduledEvent(name, command);
  } catch (const std::exception& e) {
    throw EHostHandlerError(name, e.what());
  }
}

void TCadence3X::SetClock(std::function<ClockReading()> clock) {
  clock_ = std::move(clock);
}

// --- properties --------------------------------------------------------------------------------

void TCadence3X::SetAxBorderStyle(int32_t style) {
  borderStyle_ = style;
  if (form_) form_->SetBorderStyle(style);
}

void TCadence3X::SetVisibleButtons(bool visible) {
  visibleButtons_ = visible;
  if (!form_) return;
  form_->ButtonPanel->setVisible(visible);
  form_->LayOutButtons(closeButton_);
}

void TCadence3X::SetCloseButton(bool visible) {
  closeButton_ = visible;
  if (form_) form_->LayOutButtons(visible);
}

uint32_t TCadence3X::EventListColor() const {
  return ui::ToColorRef(form_->EventsListView->palette().color(QPalette::Base));
}

void TCadence3X::SetEventListColor(uint32_t color) {
  QPalette p = form_->EventsListView->palette();
  p.setColor(QPalette::Base, ui::FromColorRef(color));
  form_->EventsListView->setPalette(p);
}

ui::FontChoice TCadence3X::EventListFont() const {
  const QFont f = form_->EventsListView->font();
  return {A(f.family()), f.pointSize(), f.bold(), f.italic(), f.underline(), f.strikeOut()};
}

void TCadence3X::SetEventListFont(const ui::FontChoice& choice) {
  QFont f(ui::ToQString(choice.name), choice.pointSize);
  f.setBold(choice.bold);
  f.setItalic(choice.italic);
  f.setUnderline(choice.underline);
  f.setStrikeOut(choice.strikeOut);
  form_->EventsListView->setFont(f);
}

std::string TCadence3X::ConfigXML() {
  return ini_->GetXml();
}

void TCadence3X::SetConfigXML(const std::string& document) {
  try {
    if (document.empty()) {
      ini_->SetXml(document);  // empties the store, keeps its name
    } else {
      // Read into the spare store first, so that a document the store refuses replaces nothing: the
      // control keeps its events and a host that stores ConfigXML next stores the same schedule.
      spare_->SetName(ini_->Name());
      try {
        spare_->SetLcsXml(document);
      } catch (const support::ELcsError&) {
        RaiseError(kErrorLcsAccess, kLcsAccessError, "LcsXml error for " + spare_->Name());
        spare_->RemoveAllContent();
        return;
      }
      std::swap(ini_, spare_);
      spare_->RemoveAllContent();
    }
    FreeTimers();
    ReloadEvents("Init", {});
    SetVisibleButtons(visibleButtons_);
  } catch (const std::exception&) {
    RaiseError(kErrorLcsAccess, kLcsAccessError, kLcsAccessError);
  }
}

int32_t TCadence3X::NoOfEvents() {
  if (!ini_->SectionExists(kEventsSection)) return 0;
  return static_cast<int32_t>(ini_->SectionNames(kEventsSection).size());
}

// --- methods -----------------------------------------------------------------------------------

bool TCadence3X::HaveDocument() {
  try {
    if (!ini_->Name().empty()) return true;  // a named store always writes a document
  } catch (const std::exception&) {
  }
  RaiseError(kErrorNoConfiguration, {}, "No configuration file is defined");
  return false;
}

bool TCadence3X::EventExists(const std::string& eventName) {
  if (eventName.empty() || eventName.find('.') != std::string::npos) return false;
  return ini_->SectionExists(kEventsSection) &&
         ini_->SectionExists(std::string(kEventsSection) + "." + eventName);
}

bool TCadence3X::KnownEvent(const std::string& eventName) {
  if (!HaveDocument()) return false;
  if (EventExists(eventName)) return true;
  RaiseError(kErrorNoSuchEvent, eventName, "Event does not exist");
  return false;
}

bool TCadence3X::IsCaptionTaken(const std::string& caption, const std::string& exceptName) {
  auto it = captions_.find(platform::UpperAnsiText(caption));
  int count = it == captions_.end() ? 0 : it->second;
  if (const StoredEvent* except = exceptName.empty() ? nullptr : Known(exceptName))
    count -= platform::SameAnsiTextIgnoringCase(except->caption, caption);
  return count > 0;
}

bool TCadence3X::Protected(const std::string& eventName) {
  TEventSettings ev(*ini_, eventName);
  return ev.ReadOnly() || ev.PeriodConfigOnly();
}

bool TCadence3X::IsScheduledEvent(const std::string& eventName) {
  if (!HaveDocument()) return false;
  return EventExists(eventName);
}

bool TCadence3X::SetScheduledEvent(const std::string& eventName, const std::string& command,
                                   int32_t frequency, const std::string& date, const std::string& time,
                                   int32_t period, bool enabled) {
  if (!HaveDocument()) return false;
  if (!ini_->SectionExists(kEventsSection)) ini_->ForceSections(kEventsSection);
  if (eventName.find('.') != std::string::npos) {
    RaiseError(kErrorDotInName, eventName, "\".\" in EventName is not allowed");
    return false;
  }
  if (EventExists(eventName)) {
    RaiseError(kErrorEventExists, eventName, "Event already exist");
    return false;
  }
  if (IsCaptionTaken(eventName, {})) {
    RaiseError(kErrorCaptionExists, eventName, "Caption already exist");
    return false;
  }

  // The schedule fields, checked before anything is written.
  const double now = clock_().now;
  if (!ScheduleFieldsFault({frequency, date, time, period}, locale_, now).empty()) {
    RaiseError(kErrorInvalidDateTime, eventName, "Invalid date/time format");
    return false;
  }

  const std::string section = std::string(kEventsSection) + "." + eventName;
  try {
    ini_->ForceSections(section);
  } catch (const support::ELcsError& e) {
    RaiseError(kErrorLcsAccess, kLcsAccessError, e.what());  // a name the store refuses (an empty one)
    return false;
  }
  TEventSettings ev(*ini_, eventName);
  ev.SetCaption(eventName);
  ev.SetCommand(command);
  ev.SetFrequency(frequency);
  if (frequency == kOnce) {
    const StoredDate stored = StoredDateOf(*OnceDate(date, locale_, now));
    ev.SetDay(stored.day);
    ev.SetMonth(stored.month);
    ev.SetYear(stored.year);
  }
  if (frequency == kEveryWeek) ev.SetDayOfWeek(date);
  if (frequency == kEveryMonth) ev.SetDayOfMonth(date);
  ev.SetTime(time);
  ev.SetPeriod(period);
  if (frequency == kEveryMillisecond) ev.SetNewMsConfig(true);
  ev.SetOrder(form_ ? form_->RowCount() : 0);
  ev.SetEnabled(enabled);
  StoredEvent added;  // its caption taken already for a handler of OnAddedEvent; read in full below
  added.name = added.caption = eventName;
  Remember(std::move(added));
  RaiseNamed(EVENT_OnAddedEvent, &ICadence3XEvents::OnAddedEvent, eventName);
  ReloadEvents("Add Event", eventName);  // a first firing that cannot be computed fails the call
  return true;
}

bool TCadence3X::GetScheduledEvent(const std::string& eventName, ScheduledEventValues& v) {
  using Use = TEventSettings::DateUse;
  v = {};
  if (!KnownEvent(eventName)) return false;
  TEventSettings ev(*ini_, eventName);
  v.command = ev.Command();
  v.frequency = ev.Frequency();
  const std::string day = ev.Day(Use::Query), month = ev.Month(Use::Query), year = ev.Year(Use::Query);
  if (day != "-1" && month != "-1" && year != "-1") v.date = StoredDateText(day, month, year, locale_);
  v.time = ev.Time();
  v.period = ev.Period();
  v.enabled = ev.Enabled();
  return true;
}

bool TCadence3X::DeleteScheduledEvent(const std::string& eventName) {
  if (!KnownEvent(eventName)) return false;
  TEventSettings ev(*ini_, eventName);
  const bool readOnly = ev.ReadOnly(), periodOnly = ev.PeriodConfigOnly();
  if (readOnly) RaiseError(kErrorReadOnly, eventName, "Event is ReadOnly");
  if (periodOnly) RaiseError(kErrorPeriodConfigOnly, eventName, "Event is PeriodConfigurableOnly");
  if (readOnly || periodOnly) return false;
  ini_->EraseSection(std::string(kEventsSection) + "." + eventName);
  RemoveRecord(eventName);
  ReloadEvents("Delete", eventName);
  Renumber();
  RaiseNamed(EVENT_OnDeletedEvent, &ICadence3XEvents::OnDeletedEvent, eventName);
  return true;
}

bool TCadence3X::Execute(const std::string& caption) {
  if (!HaveDocument()) return false;
  // Gathered first: a handler may change the events, and reading a removed one would bring it back.
  std::vector<std::pair<std::string, std::string>> matches;
  if (ini_->SectionExists(kEventsSection))
    for (const std::string& name : ini_->SectionNames(kEventsSection)) {
      TEventSettings ev(*ini_, name);
      if (platform::SameAnsiTextIgnoringCase(ev.Caption(), caption)) matches.emplace_back(name, ev.Command());
    }
  if (matches.empty()) {
    RaiseError(kErrorNoSuchEvent, caption, "Event does not exist");
    return false;
  }
  com::ComPtr<TCadence3X> keep(this);  // a handler may release the control
  for (const auto& [name, command] : matches) RaiseScheduledEvent(name, command);
  return true;
}

bool TCadence3X::SetEnable(const std::string& eventName, bool enable) {
  if (!KnownEvent(eventName)) return false;
  TEventSettings ev(*ini_, eventName);
  ev.SetEnabled(enable);
  RaiseNamed(EVENT_OnChangeEvent, &ICadence3XEvents::OnChangeEvent, eventName);
  if (EventRec* r = core_.Find(eventName)) {
    r->enabled = enable;
    if (r->frequency == kEveryMillisecond) ApplyTimer(*r);
  }
  ReloadEvents("Edit Event", eventName);  // computes the first firing anew
  return true;
}

bool TCadence3X::SetReadOnly(const std::string& eventName, bool value) {
  if (!KnownEvent(eventName)) return false;
  TEventSettings(*ini_, eventName).SetReadOnly(value);
  if (StoredEvent* s = Known(eventName)) s->readOnly = value;
  if (EventRec* r = core_.Find(eventName)) r->readOnly = value;
  RaiseNamed(EVENT_OnChangeEvent, &ICadence3XEvents::OnChangeEvent, eventName);
  return true;
}

bool TCadence3X::SetPeriodConfigurableOnly(const std::string& eventName, bool value) {
  if (!KnownEvent(eventName)) return false;
  TEventSettings(*ini_, eventName).SetPeriodConfigOnly(value);
  if (StoredEvent* s = Known(eventName)) s->periodConfigOnly = value;
  if (EventRec* r = core_.Find(eventName)) r->periodConfigOnly = value;
  RaiseNamed(EVENT_OnChangeEvent, &ICadence3XEvents::OnChangeEvent, eventName);
  return true;
}

bool TCadence3X::GetReadOnly(const std::string& eventName) {
  if (!KnownEvent(eventName)) return false;
  return TEventSettings(*ini_, eventName).ReadOnly();
}

bool TCadence3X::GetPeriodConfigurableOnly(const std::string& eventName) {
  if (!KnownEvent(eventName)) return false;
  return TEventSettings(*ini_, eventName).PeriodConfigOnly();
}

bool TCadence3X::GetEnable(const std::string& eventName) {
  if (!KnownEvent(eventName)) return false;
  return TEventSettings(*ini_, eventName).Enabled();
}

bool TCadence3X::GetEventNo(int32_t index, std::string& eventName) {
  eventName.clear();
  if (!HaveDocument() || !ini_->SectionExists(kEventsSection)) return false;
  const std::vector<std::string> names = ini_->SectionNames(kEventsSection);
  if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return false;
  for (const std::string& name : names)
    if (TEventSettings(*ini_, name).Order() == index) {
      eventName = name;
      return true;
    }
  return false;
}

bool TCadence3X::SetCaption(const std::string& eventName, const std::string& caption) {
  if (!HaveDocument()) return false;
  if (caption.find('.') != std::string::npos) {
    RaiseError(kErrorDotInCaption, caption, "\".\" in Caption is not allowed");
    return false;
  }
  if (!EventExists(eventName)) {
    RaiseError(kErrorNoSuchEvent, eventName, "Event does not exist");
    return false;
  }
  if (IsCaptionTaken(caption, eventName)) {
    RaiseError(kErrorCaptionExists, caption, "Caption already exist");
    return false;
  }
  TEventSettings(*ini_, eventName).SetCaption(caption);
  if (EventRec* r = core_.Find(eventName)) r->caption = caption;
  RaiseNamed(EVENT_OnChangeEvent, &ICadence3XEvents::OnChangeEvent, eventName);
  ReloadEvents("Edit Event", eventName);
  return true;
}

std::string TCadence3X::GetCaption(const std::string& eventName) {
  if (!KnownEvent(eventName)) return {};
  return TEventSettings(*ini_, eventName).Caption();
}

void TCadence3X::AboutBox() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;  // nothing to show without widgets
  HandlerScope scope(this);
  TfrmAboutCadence dialog(form_);
  const QPoint origin = form_->mapToGlobal(QPoint(0, 0));
  dialog.move(origin.x() + form_->width() / 4, 0);
  RunDialog(dialog);
}

// --- events ------------------------------------------------------------------------------------

void TCadence3X::ReportError(int32_t id, const std::string& eventName, const std::string& description) {
  RaiseError(id, eventName, description);
}

void TCadence3X::RaiseSimple(DISPID id, void (ICadence3XEvents::*member)()) {
  if (sink_) (sink_->*member)();
  if (events_.HasSinks()) events_.Fire(id, {});
}

void TCadence3X::RaiseScheduledEvent(const std::string& name, const std::string& command) {
  if (sink_) sink_->OnScheduledEvent(name, command);
  if (events_.HasSinks())
    events_.Fire(EVENT_OnScheduledEvent, {Variant(FromAnsi(name)), Variant(FromAnsi(command))});
}

void TCadence3X::RaiseError(int32_t id, const std::string& eventName, const std::string& description) {
  if (sink_) sink_->OnError(id, eventName, description);
  if (events_.HasSinks())
    events_.Fire(EVENT_OnError, {Variant(id), Variant(FromAnsi(eventName)), Variant(FromAnsi(description))});
}

void TCadence3X::RaiseNamed(DISPID id, void (ICadence3XEvents::*member)(const std::string&),
                            const std::string& name) {
  if (sink_) (sink_->*member)(name);
  if (events_.HasSinks()) events_.Fire(id, {Variant(FromAnsi(name))});
}

void TCadence3X::RaiseKeyPress(int16_t& key) {
  if (sink_) sink_->OnKeyPress(key);
  if (!events_.HasSinks()) return;
  Variant value(key);
  events_.Fire(EVENT_OnKeyPress, {Variant::ByRef(&value)});
  if (auto converted = Convert(value, VT_I2)) key = converted->I2();
}

// --- automation --------------------------------------------------------------------------------

HRESULT TCadence3X::QueryInterface(const com::Guid& iid, void** out) {
  auto* dispatch = static_cast<IDispatch*>(this);
  return com::QueryInterfaceFrom(*this, iid, out,
                                 {{com::IID_IUnknown, dispatch},
                                  {com::IID_IDispatch, dispatch},
                                  {com::IID_ICadence3X, dispatch},
                                  {com::IID_IEventSource, static_cast<IEventSource*>(this)}});
}

HRESULT TCadence3X::GetIDOfName(std::u16string_view name, DISPID& id) {
  return Table().GetIDOfName(name, id);
}

HRESULT TCadence3X::Invoke(DISPID id, InvokeKind kind, std::vector<Variant>& args, Variant* result,
                           BStr* errorText) {
  return Table().Invoke(*this, id, kind, args, result, errorText);
}

HRESULT TCadence3X::GetEventName(DISPID id, BStr& name) {
  static const std::map<DISPID, const char16_t*> kNames = {
      {EVENT_OnActivate, u"OnActivate"},
      {EVENT_OnClick, u"OnClick"},
      {EVENT_OnCreate, u"OnCreate"},
      {EVENT_OnScheduledEvent, u"OnScheduledEvent"},
      {EVENT_OnDblClick, u"OnDblClick"},
      {EVENT_OnDestroy, u"OnDestroy"},
      {EVENT_OnDeactivate, u"OnDeactivate"},
      {EVENT_OnError, u"OnError"},
      {EVENT_OnChangeEvent, u"OnChangeEvent"},
      {EVENT_OnCloseButtonClick, u"OnCloseButtonClick"},
      {EVENT_OnKeyPress, u"OnKeyPress"},
      {EVENT_OnAddedEvent, u"OnAddedEvent"},
      {EVENT_OnDeletedEvent, u"OnDeletedEvent"},
  };
  auto it = kNames.find(id);
  if (it == kNames.end()) return DISP_E_MEMBERNOTFOUND;
  name = it->second;
  return S_OK;
}

}  // namespace qor::scheduler
