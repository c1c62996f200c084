// What every typed wrapper of a control stands on: the control created by its ProgID, its members
// called by name over its dispatch interface, its events handed to functions, its window.
//
// A wrapper states the members and events it uses once, in two tables (kMembers, kEvents). Its
// calls name a member through IndexOf, which the compiler checks against the table; the tables are
// checked against each control's own dispatch table by the tests, and again here when the control
// is created (a library of another version that lacks a member fails then, not at some later call).
//
// An event handler must not throw; one that does is stopped here, with a line on stderr, since
// nothing may unwind into the control that fires.
//
// Ownership: the wrapper holds the one reference to its control and releases it when it goes; the
// control owns its window (Window()), which goes with it (see platform/ui/ControlWindow.h). Texts
// are UTF-8 on the wrapper's side. A failed call throws qor::hosts::Error with the control's reason.
// One thread: the wrapper, the control and its events live on the thread of the host's Qt event loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/com/Identifiers.h"
#include "platform/com/Runtime.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/ControlWindow.h"

class QWidget;

namespace qor::hosts {

using automation::DISPID;
using automation::HRESULT;
using automation::Variant;

// A call the control refused, or a control that could not be created.
class Error : public std::runtime_error {
 public:
  Error(HRESULT code, const std::string& what) : std::runtime_error(what), code_(code) {}
  HRESULT Code() const { return code_; }

 private:
  HRESULT code_;
};

// An event of a control: its DISPID and its name, as the control's event source names it.
struct EventName {
  DISPID id;
  std::u16string_view name;
};

// The place of `name` in a wrapper's table, found by the compiler: a name missing from the table
// does not compile.
template <std::size_t N>
consteval std::size_t IndexOf(const std::u16string_view (&names)[N], std::u16string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == name) return i;
  throw "the wrapper's table does not declare this member";
}
template <std::size_t N>
consteval std::size_t IndexOf(const EventName (&events)[N], std::u16string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (events[i].name == name) return i;
  throw "the wrapper's table does not declare this event";
}

class Control {
 public:
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control() {
    // No event may reach the wrapper's handlers once it starts to go.
    if (events_) events_->Unadvise(cookie_);
    if (sink_) sink_->SetHandler(nullptr);
  }

  // The control's window, to put into a layout of the host's; nullptr for a class without one.
  QWidget* Window() { return window_ ? window_->Window() : nullptr; }
  // The control's dispatch interface, for members the wrapper does not type.
  automation::IDispatch& Dispatch() { return *control_.Get(); }
  const std::string& ProgId() const { return progId_; }

  // Any member by name (case does not matter), for what the wrapper leaves out.
  Variant Get(std::u16string_view name, std::vector<Variant> args = {}) {
    return InvokeId(IdOf(name), name, automation::kPropertyGet, std::move(args));
  }
  void Put(std::u16string_view name, Variant value) {
    InvokeId(IdOf(name), name, automation::kPropertyPut, {std::move(value)});
  }
  Variant Call(std::u16string_view name, std::vector<Variant> args = {}) {
    return InvokeId(IdOf(name), name, automation::kMethod, std::move(args));
  }

  // UTF-8 and the automation types.
  static Variant Text(std::string_view utf8) { return Variant(platform::FromUtf8(utf8)); }
  static std::string Text(const Variant& v) {
    auto text = automation::Convert(v.Deref(), automation::VT_BSTR);
    return text ? platform::ToUtf8(text->Str()) : std::string();
  }
  static int32_t Int(const Variant& v) {
    auto n = automation::Convert(v.Deref(), automation::VT_I4);
    return n ? n->I4() : 0;
  }
  static bool Bool(const Variant& v) {
    auto b = automation::Convert(v.Deref(), automation::VT_BOOL);
    return b && b->Bool();
  }
  static double Real(const Variant& v) {
    auto d = automation::Convert(v.Deref(), automation::VT_R8);
    return d ? d->R8() : 0.0;
  }
  // The elements of a one-dimensional array as texts; none for anything else.
  static std::vector<std::string> Texts(const Variant& v) {
    std::vector<std::string> out;
    if (const automation::SafeArray* a = v.Deref().Array())
      for (const Variant& item : a->items) out.push_back(Text(item));
    return out;
  }

 protected:
  // Creates the control and resolves every member of the wrapper's table.
  Control(const char* progId, std::span<const std::u16string_view> members, std::span<const EventName> events)
      : progId_(progId), members_(members), eventsTable_(events) {
    std::string reason;
    HRESULT hr = com::CreateInstance(progId, com::IID_IDispatch, control_, &reason);
    if (automation::Failed(hr) || !control_)
      throw Error(automation::Failed(hr) ? hr : automation::E_NOINTERFACE,
                  progId_ + " cannot be created: " + (reason.empty() ? automation::HresultText(hr) : reason));
    ids_.reserve(members.size());
    for (std::u16string_view name : members) ids_.push_back(IdOf(name));
    control_.As(com::IID_IControlWindow, window_);
    if (!events.empty() && automation::Succeeded(control_.As(com::IID_IEventSource, events_)) && events_) {
      sink_ = com::ComPtr<automation::CallbackSink>(new automation::CallbackSink(
          [this](DISPID id, std::vector<Variant>& args) { Fire(id, args); }));
      hr = events_->Advise(sink_.Get(), cookie_);
      if (automation::Failed(hr)) throw Error(hr, progId_ + ": cannot connect to its events");
    }
  }

  // A member of the wrapper's table, by its place there (IndexOf).
  Variant Invoke(std::size_t member, automation::InvokeKind kind, std::vector<Variant> args = {}) {
    return InvokeId(ids_.at(member), members_[member], kind, std::move(args));
  }
  // What a wrapper does with an event of its table, by its place there (IndexOf).
  void Handle(std::size_t event, std::function<void(std::vector<Variant>& args)> handler) {
    handlers_[eventsTable_[event].id] = std::move(handler);
  }
  // The reason of a failed call; a control that keeps its reasons elsewhere says so here.
  virtual std::string Reason(HRESULT hr, const automation::BStr& error) {
    return error.empty() ? automation::HresultText(hr) : platform::ToUtf8(error);
  }
  static Variant Arg(const std::vector<Variant>& args, std::size_t i) {
    return i < args.size() ? args[i].Deref() : Variant();
  }

 private:
  DISPID IdOf(std::u16string_view name) {
    DISPID id = 0;
    HRESULT hr = control_->GetIDOfName(name, id);
    if (automation::Failed(hr))
      throw Error(hr, progId_ + " has no member " + platform::ToUtf8(name) +
                          ": the wrapper and the control's library are of different versions");
    return id;
  }
  Variant InvokeId(DISPID id, std::u16string_view name, automation::InvokeKind kind, std::vector<Variant> args) {
    Variant result;
    automation::BStr error;
    HRESULT hr = control_->Invoke(id, kind, args, &result, &error);
    if (automation::Failed(hr)) {
      throw Error(hr, progId_ + " " + platform::ToUtf8(name) + ": " + Reason(hr, error));
    }
    return result;
  }
  // Nothing may throw back into the control that fires: a handler's exception stops here.
  void Fire(DISPID id, std::vector<Variant>& args) noexcept {
    auto it = handlers_.find(id);
    if (it == handlers_.end() || !it->second) return;
    try {
      it->second(args);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: an event handler failed: %s\n", progId_.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "%s: an event handler failed\n", progId_.c_str());
    }
  }

  std::string progId_;
  std::span<const std::u16string_view> members_;
  std::span<const EventName> eventsTable_;
  com::ComPtr<automation::IDispatch> control_;
  com::ComPtr<ui::IControlWindow> window_;
  com::ComPtr<automation::IEventSource> events_;
  com::ComPtr<automation::CallbackSink> sink_;
  uint32_t cookie_ = 0;
  std::vector<DISPID> ids_;
  std::map<DISPID, std::function<void(std::vector<Variant>&)>> handlers_;
};

}  // namespace qor::hosts
