// The scheduler control's dispatch interface ICadence3X: each member stated once over the typed
// class, its interfaces and its event names.
#include "scheduler/CadenceImpl.h"

#include <map>

#include "platform/com/Identifiers.h"
#include "platform/resources/Resources.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/ActiveForm.h"
#include "platform/ui/OleColor.h"

namespace qor::scheduler {

using namespace automation;
using platform::FromAnsi;
using platform::LoadString;
using platform::StringId;
using platform::ToAnsi;

namespace {

// Built once on first use. A Property entry takes a getter and, when writable, a setter; a Method
// entry takes its argument types and one handler. Each handler sets its result through the comma
// operator and returns S_OK, so a typed call reports failure only through its returned value.
const DispatchTable<TCadence3X>& Table() {
  static const DispatchTable<TCadence3X> table = [] {
    DispatchTable<TCadence3X> t;
    using C = TCadence3X;
    // text turns ANSI strings into variant text for results and out parameters, and arg turns BSTR
    // argument i into ANSI for the typed calls.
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
               // Takes the name followed by the same fields, in the same order, as
               // GetScheduledEvent's out parameters.
               return c.Result() = o.SetScheduledEvent(arg(c, 0), arg(c, 1), c.I4(2), arg(c, 3), arg(c, 4),
                                                       c.I4(5), c.Bool(6)),
                      S_OK;
             });
    t.Method(DISPID_GetScheduledEvent, u"GetScheduledEvent",
             {VT_BSTR, kOutParam, kOutParam, kOutParam, kOutParam, kOutParam, kOutParam},
             [arg, text](C& o, DispCall& c) {
               ScheduledEventValues v;
               const bool found = o.GetScheduledEvent(arg(c, 0), v);
               // When the event is not found, the out parameters get empty text, zeros and false,
               // whatever GetScheduledEvent left in v, and the result is false.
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
    // A getter only, so the property is read-only.
    t.Property(DISPID_NoOfEvents, u"NoOfEvents", {}, VT_I4,
               [](C& o, DispCall& c) { return c.Result() = o.NoOfEvents(), S_OK; });
    t.Method(DISPID_GetEventNo, u"GetEventNo", {VT_I4, kOutParam}, [text](C& o, DispCall& c) {
      std::string name;
      const bool found = o.GetEventNo(c.I4(0), name);
      // The out parameter is set even when no event has that number.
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

HRESULT TCadence3X::QueryInterface(const com::Guid& iid, void** out) {
  // The three dispatch ids all give the same IDispatch pointer; the event source and control
  // window give their own base pointers.
  auto* dispatch = static_cast<IDispatch*>(this);
  return com::QueryInterfaceFrom(*this, iid, out,
                                 {{com::IID_IUnknown, dispatch},
                                  {com::IID_IDispatch, dispatch},
                                  {com::IID_ICadence3X, dispatch},
                                  {com::IID_IEventSource, static_cast<IEventSource*>(this)},
                                  {com::IID_IControlWindow, static_cast<ui::IControlWindow*>(this)}});
}

HRESULT TCadence3X::GetIDOfName(std::u16string_view name, DISPID& id) {
  return Table().GetIDOfName(name, id);
}

HRESULT TCadence3X::Invoke(DISPID id, InvokeKind kind, std::vector<Variant>& args, Variant* result,
                           BStr* errorText) {
  return Table().Invoke(*this, id, kind, args, result, errorText);
}

HRESULT TCadence3X::GetEventName(DISPID id, BStr& name) {
  // Maps each event's dispatch id to its name; the map is built once.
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
  // An id not in the map returns DISP_E_MEMBERNOTFOUND and leaves name unchanged.
  if (it == kNames.end()) return DISP_E_MEMBERNOTFOUND;
  name = it->second;
  return S_OK;
}

}  // namespace qor::scheduler
