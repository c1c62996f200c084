// What the two event log controls share: the form a host embeds (the event list frame filling it,
// inside the control's border), Add and OnAddEvent, the appearance of the view, the persisted view
// properties, and the dispatch members both interfaces carry with the same identifiers. Each
// control adds its own members, events and settings on top (ChronicleNT3.h, and the older control
// in event_log_classic).
//
// Ownership: hosts hold a control by reference count. The control owns its event list frame and its
// form, made on the first Window(); the frame lives in the form while the form lives. Should a host
// destroy the form with a window of its own, the form gives the frame back before it goes, and the
// next Window() makes a new form around the same frame, so no event and no setting is lost.
#pragma once

#include <QFrame>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "event_log/EventListView.h"
#include "platform/automation/Dispatch.h"
#include "platform/com/PropertyBag.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/ActiveForm.h"
#include "platform/ui/ControlWindow.h"

class QDialog;

namespace qor::eventlog {

using automation::BStr;
using automation::DISPID;
using automation::HRESULT;
using automation::Variant;

// The dispatch identifiers both interfaces give the same members.
enum EventLogDispId : DISPID {
  DISPID_AxBorderStyle = 0x04,
  DISPID_FontColor = 0x0F,
  DISPID_TimeFormat = 0x10,
  DISPID_BackColor = 0x11,
  DISPID_TimeCaption = 0x12,
  DISPID_EventCaption = 0x13,
  DISPID_FontName = 0x14,
  DISPID_MaxNoOfEvents = 0x15,
  DISPID_AboutBox = 0x16,
  DISPID_Clear = 0x18,
  DISPID_Add = 0x19,
  DISPID_SenderCaption = 0x1A,
  DISPID_FilterSender = 0x1B,
  DISPID_GetEventLogValues = 0x1D,
  DISPID_Level = 0x1E,
  DISPID_Description = 0x1F,
  DISPID_Sender = 0x20,
  DISPID_When = 0x21,
  DISPID_FilterLevel = 0x22,
  DISPID_EnablePopupClear = 0x23,  // EnablePopupDelete in the older control
  DISPID_LogFile = 0x24,
  DISPID_Logging = 0x25,
  DISPID_LogFileRead = 0x26,
  DISPID_LogFileNumEvents = 0x27,
  DISPID_LogFileDelete = 0x28,
};

inline constexpr DISPID EVENT_OnAddEvent = 0x04;

// The view's font size at creation.
inline constexpr int32_t kDefaultFontSize = 8;

// OnAddEvent for C++ hosts; each control's own event interface derives from this one.
class IEventLogEvents {
 public:
  virtual ~IEventLogEvents() = default;
  virtual void OnAddEvent(int32_t /*level*/, double /*when*/, const std::string& /*sender*/,
                          const std::string& /*description*/) {}
};

// The control's form: its border around the event list frame, which fills it.
class TChronicleForm : public QFrame {
 public:
  TChronicleForm(TEventListView& list, int32_t borderStyle);
  // Gives the frame back (without a parent) so that the control keeps it.
  ~TChronicleForm() override;

 private:
  QPointer<TEventListView> list_;
};

class TEventLogControl : public com::RefCounted,
                         public automation::IDispatch,
                         public automation::IEventSource,
                         public ui::IControlWindow {
 public:
  ~TEventLogControl() override;

  // The event list frame: filters, capacity, log file, snapshot.
  TEventListView& List() { return *list_; }
  const TEventListView& List() const { return *list_; }

  // The add path at the current local time, then OnAddEvent with the level as passed; returns the
  // number of events in memory.
  int32_t Add(int32_t level, const std::string& sender, const std::string& description);

  // The view's appearance; colours are automation colours, kept as given.
  uint32_t BackColor() const { return list_->BackColor(); }
  void SetBackColor(uint32_t color) { list_->SetBackColor(color); }
  uint32_t FontColor() const { return list_->FontColor(); }
  void SetFontColor(uint32_t color) { list_->SetFontColor(color); }
  std::string FontName() const;
  void SetFontName(const std::string& name);
  int32_t FontSize() const { return list_->FontSize(); }
  void SetFontSize(int32_t points) { list_->SetFontSize(points); }
  std::string TimeCaption() const;
  void SetTimeCaption(const std::string& caption);
  std::string SenderCaption() const;
  void SetSenderCaption(const std::string& caption);
  std::string EventCaption() const;
  void SetEventCaption(const std::string& caption);
  int32_t AxBorderStyle() const { return borderStyle_; }
  void SetAxBorderStyle(int32_t style);

  virtual void AboutBox() = 0;

  // Standard persistence: the control's properties in its order (Exchange), loaded each through its
  // setter when the bag or stream holds it.
  void Load(const com::PropertyBag& bag);
  void Save(com::PropertyBag& bag);
  void Load(com::PropertyStream& stream);
  void Save(com::PropertyStream& stream);
  // The persisted properties, for loading and saving alike; the view's by default.
  virtual void Exchange(com::PropertyExchange& px) { ExchangeView(px); }

  // The form a host embeds (IControlWindow).
  QWidget* Window() override;
  // Questions to a person; null: Qt's dialogs over the form.
  void SetPrompts(ui::IPrompts* prompts);
  ui::IPrompts& Prompts();
  // How modal dialogs run (default: QDialog::exec); tests answer them.
  void SetDialogRunner(std::function<int(QDialog&)> runner) { runDialog_ = std::move(runner); }
  // The clock of Add and of the control's own events (local time as a DATE).
  void SetClock(std::function<double()> clock) { list_->SetClock(std::move(clock)); }

  // IUnknown, IEventSource
  HRESULT QueryInterface(const com::Guid& iid, void** out) override;
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  HRESULT Advise(automation::IDispatch* sink, uint32_t& cookie) override { return events_.Advise(sink, cookie); }
  HRESULT Unadvise(uint32_t cookie) override { return events_.Unadvise(cookie); }

 protected:
  TEventLogControl(EventListOptions options, int32_t borderStyle, const com::Guid& dispatchIid);

  // A change the list reports (its change hook).
  virtual void ListChanged(EventListSetting setting) = 0;
  // A form was made (on the first Window(), and again after a host destroyed the last one).
  virtual void FormCreated(TChronicleForm&) {}
  // The form when there is one.
  TChronicleForm* Form() const { return form_; }
  int RunDialog(QDialog& dialog);
  void SetAddEventSink(IEventLogEvents* sink) { addEventSink_ = sink; }
  // Fires an event to the connection point, keeping the control alive while the sinks run.
  void Fire(DISPID id, std::vector<Variant> args);
  // Holds the control while the handlers of an event raised from inside another member run (a
  // setting's change report). Should they release the last other reference, the control goes when
  // the event loop next turns, after the member that reported has finished.
  class ReportScope {
   public:
    explicit ReportScope(TEventLogControl& control) : control_(control) { control_.AddRef(); }
    ~ReportScope();
    ReportScope(const ReportScope&) = delete;
    ReportScope& operator=(const ReportScope&) = delete;

   private:
    TEventLogControl& control_;
  };
  bool HasClients() const { return events_.HasSinks(); }

  // The view's properties both controls persist, in their order: MaxNoOfEvents, BackColor,
  // TimeFormat, TimeCaption, EventCaption, SenderCaption, FontName, FontColor, FontSize. Loading sets
  // each value the bag or stream holds through its setter; empty texts are not stored.
  void ExchangeView(com::PropertyExchange& px);
  template <class Get, class Set>
  static void PersistLong(com::PropertyExchange& px, const char* name, Get get, Set set) {
    int32_t v = get();
    if (px.Long(name, v, v) && px.IsLoading()) set(v);
  }
  template <class Get, class Set>
  static void PersistBool(com::PropertyExchange& px, const char* name, Get get, Set set) {
    bool v = get();
    if (px.Bool(name, v, v) && px.IsLoading()) set(v);
  }
  template <class Get, class Set>
  static void PersistText(com::PropertyExchange& px, const char* name, Get get, Set set) {
    std::string v = get();
    if (px.Text(name, v, v, false) && px.IsLoading()) set(v);
  }

  std::unique_ptr<TEventListView> list_;

 private:
  const com::Guid& dispatchIid_;
  QPointer<TChronicleForm> form_;
  int32_t borderStyle_;
  ui::IPrompts* prompts_ = nullptr;
  std::function<int(QDialog&)> runDialog_;
  IEventLogEvents* addEventSink_ = nullptr;
  automation::ConnectionPoint events_;
};

// What depends on the control's own class: its typed event sink and its dispatch table, a static
// Table() of the derived class.
template <class Derived, class Events>
class TEventLogControlOf : public TEventLogControl {
 public:
  void SetEventSink(Events* sink) {
    sink_ = sink;
    SetAddEventSink(sink);
  }

  // IDispatch
  HRESULT GetIDOfName(std::u16string_view name, DISPID& id) override { return Derived::Table().GetIDOfName(name, id); }
  HRESULT Invoke(DISPID id, automation::InvokeKind kind, std::vector<Variant>& args, Variant* result,
                 BStr* errorText) override {
    com::ComPtr<TEventLogControl> keep(this);  // a handler of an event the call raises may release the control
    return Derived::Table().Invoke(static_cast<Derived&>(*this), id, kind, args, result, errorText);
  }

 protected:
  using TEventLogControl::TEventLogControl;
  Events* sink_ = nullptr;
};

// The members both dispatch interfaces carry, stated once for either control's table. The member at
// 0x23 takes the control's own name.
template <class T>
void AddEventLogMembers(automation::DispatchTable<T>& t, std::u16string enablePopupName) {
  using namespace automation;
  using platform::FromAnsi;
  using platform::ToAnsi;
  auto text = [](const std::string& s) { return Variant(FromAnsi(s)); };
  auto arg = [](DispCall& c, std::size_t i) { return ToAnsi(c.Str(i)); };
  auto color = [](uint32_t v) { return Variant(static_cast<int32_t>(v)); };
  t.Property(
      DISPID_AxBorderStyle, u"AxBorderStyle", {}, VT_I4, [](T& o, DispCall& c) { return c.Result() = o.AxBorderStyle(), S_OK; },
      [](T& o, DispCall& c) { return o.SetAxBorderStyle(c.I4(0)), S_OK; });
  t.Property(
      DISPID_FontColor, u"FontColor", {}, VT_I4, [color](T& o, DispCall& c) { return c.Result() = color(o.FontColor()), S_OK; },
      [](T& o, DispCall& c) { return o.SetFontColor(static_cast<uint32_t>(c.I4(0))), S_OK; });
  t.Property(
      DISPID_TimeFormat, u"TimeFormat", {}, VT_BSTR,
      [text](T& o, DispCall& c) { return c.Result() = text(o.List().TimeFormat()), S_OK; },
      [arg](T& o, DispCall& c) { return o.List().SetTimeFormat(arg(c, 0)), S_OK; });
  t.Property(
      DISPID_BackColor, u"BackColor", {}, VT_I4, [color](T& o, DispCall& c) { return c.Result() = color(o.BackColor()), S_OK; },
      [](T& o, DispCall& c) { return o.SetBackColor(static_cast<uint32_t>(c.I4(0))), S_OK; });
  t.Property(
      DISPID_TimeCaption, u"TimeCaption", {}, VT_BSTR,
      [text](T& o, DispCall& c) { return c.Result() = text(o.TimeCaption()), S_OK; },
      [arg](T& o, DispCall& c) { return o.SetTimeCaption(arg(c, 0)), S_OK; });
  t.Property(
      DISPID_EventCaption, u"EventCaption", {}, VT_BSTR,
      [text](T& o, DispCall& c) { return c.Result() = text(o.EventCaption()), S_OK; },
      [arg](T& o, DispCall& c) { return o.SetEventCaption(arg(c, 0)), S_OK; });
  t.Property(
      DISPID_FontName, u"FontName", {}, VT_BSTR, [text](T& o, DispCall& c) { return c.Result() = text(o.FontName()), S_OK; },
      [arg](T& o, DispCall& c) { return o.SetFontName(arg(c, 0)), S_OK; });
  t.Property(
      DISPID_MaxNoOfEvents, u"MaxNoOfEvents", {}, VT_I4,
      [](T& o, DispCall& c) { return c.Result() = o.List().MaxNoOfEvents(), S_OK; },
      [](T& o, DispCall& c) { return o.List().SetMaxNoOfEvents(c.I4(0)), S_OK; });
  t.Method(DISPID_AboutBox, u"AboutBox", {}, [](T& o, DispCall&) { return o.AboutBox(), S_OK; });
  t.Method(DISPID_Clear, u"Clear", {}, [](T& o, DispCall&) { return o.List().Clear(), S_OK; });
  t.Method(DISPID_Add, u"Add", {VT_I4, VT_BSTR, VT_BSTR},
           [arg](T& o, DispCall& c) { return c.Result() = o.Add(c.I4(0), arg(c, 1), arg(c, 2)), S_OK; });
  t.Property(
      DISPID_SenderCaption, u"SenderCaption", {}, VT_BSTR,
      [text](T& o, DispCall& c) { return c.Result() = text(o.SenderCaption()), S_OK; },
      [arg](T& o, DispCall& c) { return o.SetSenderCaption(arg(c, 0)), S_OK; });
  t.Property(
      DISPID_FilterSender, u"FilterSender", {}, VT_BSTR,
      [text](T& o, DispCall& c) { return c.Result() = text(o.List().FilterSender()), S_OK; },
      [arg](T& o, DispCall& c) { return o.List().SetFilterSender(arg(c, 0)), S_OK; });
  t.Method(DISPID_GetEventLogValues, u"GetEventLogValues", {},
           [](T& o, DispCall& c) { return c.Result() = o.List().GetEventLogValues(), S_OK; });
  t.Property(DISPID_Level, u"Level", {}, VT_VARIANT, [](T& o, DispCall& c) { return c.Result() = o.List().Level(), S_OK; });
  t.Property(DISPID_Description, u"Description", {}, VT_VARIANT,
             [](T& o, DispCall& c) { return c.Result() = o.List().Description(), S_OK; });
  t.Property(DISPID_Sender, u"Sender", {}, VT_VARIANT, [](T& o, DispCall& c) { return c.Result() = o.List().Sender(), S_OK; });
  t.Property(DISPID_When, u"When", {}, VT_VARIANT, [](T& o, DispCall& c) { return c.Result() = o.List().When(), S_OK; });
  t.Property(
      DISPID_FilterLevel, u"FilterLevel", {}, VT_VARIANT,
      [](T& o, DispCall& c) { return c.Result() = o.List().FilterLevel(), S_OK; },
      [](T& o, DispCall& c) { return o.List().SetFilterLevel(c.Arg(0)), S_OK; });
  t.Property(
      DISPID_EnablePopupClear, std::move(enablePopupName), {}, VT_BOOL,
      [](T& o, DispCall& c) { return c.Result() = o.List().EnablePopupClear(), S_OK; },
      [](T& o, DispCall& c) { return o.List().SetEnablePopupClear(c.Bool(0)), S_OK; });
  t.Property(
      DISPID_LogFile, u"LogFile", {}, VT_BSTR, [text](T& o, DispCall& c) { return c.Result() = text(o.List().LogFile()), S_OK; },
      [arg](T& o, DispCall& c) { return o.List().SetLogFile(arg(c, 0)), S_OK; });
  t.Property(
      DISPID_Logging, u"Logging", {}, VT_BOOL, [](T& o, DispCall& c) { return c.Result() = o.List().Logging(), S_OK; },
      [](T& o, DispCall& c) { return o.List().SetLogging(c.Bool(0)), S_OK; });
  t.Method(DISPID_LogFileRead, u"LogFileRead", {VT_I4},
           [](T& o, DispCall& c) { return c.Result() = o.List().LogFileRead(c.I4(0)), S_OK; });
  t.Method(DISPID_LogFileNumEvents, u"LogFileNumEvents", {VT_BSTR},
           [arg](T& o, DispCall& c) { return c.Result() = o.List().LogFileNumEvents(arg(c, 0)), S_OK; });
  t.Method(DISPID_LogFileDelete, u"LogFileDelete", {},
           [](T& o, DispCall& c) { return c.Result() = o.List().LogFileDelete(), S_OK; });
}

}  // namespace qor::eventlog
