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
// on the wrapper's side are UTF-8, or Windows-1252 for a host that keeps its texts in the controls'
// own code page (Encoding::Ansi). A failed call throws qor::hosts::Error with the control's reason.
// One thread: the wrapper, the control and its events live on the thread of the host's Qt event loop.
#pragma once

#include <array>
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

// A call the control refused, or a control that could not be created. what() names the control and
// the member and gives the reason; Reason() is the reason alone, as the control (or, for a creation,
// the runtime) gave it: empty when it gave none, and what() names the result code instead.
class Error : public std::runtime_error {
 public:
  Error(HRESULT code, const std::string& what, std::string reason = {})
      : std::runtime_error(what), code_(code), reason_(std::move(reason)) {}
  HRESULT Code() const { return code_; }
  const std::string& Reason() const { return reason_; }

 private:
  HRESULT code_;
  std::string reason_;
};

// How the host's texts are encoded: UTF-8, or Windows-1252, the 8-bit code page the controls keep
// their texts in (a character outside it comes back as "?").
enum class Encoding { Utf8, Ansi };

// An event of a control: its DISPID and its name, as the control's event source names it.
struct EventName {
  DISPID id;
  std::u16string_view name;
};

// The place of `name` in a wrapper's table, found by the compiler: a name missing from the table
// does not compile.
consteval std::size_t IndexOf(std::span<const std::u16string_view> names, std::u16string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  throw "the wrapper's table does not declare this member";
}
consteval std::size_t IndexOf(std::span<const EventName> events, std::u16string_view name) {
  for (std::size_t i = 0; i < events.size(); ++i)
    if (events[i].name == name) return i;
  throw "the wrapper's table does not declare this event";
}

// A wrapper's table that starts with its base's: the base's members keep their places, so its calls
// (IndexOf on its own table) stay right in the derived wrapper.
template <class T, std::size_t N, class... More>
constexpr std::array<T, N + sizeof...(More)> Join(std::span<const T, N> base, const More&... more) {
  std::array<T, N + sizeof...(More)> all{};
  for (std::size_t i = 0; i < N; ++i) all[i] = base[i];
  std::size_t at = N;
  ((all[at++] = T(more)), ...);
  return all;
}
template <class T, std::size_t N, class... More>
constexpr std::array<T, N + sizeof...(More)> Join(const T (&base)[N], const More&... more) {
  return Join(std::span<const T, N>(base), more...);
}
template <class T, std::size_t N, class... More>
constexpr std::array<T, N + sizeof...(More)> Join(const std::array<T, N>& base, const More&... more) {
  return Join(std::span<const T, N>(base), more...);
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
  automation::IDispatch& Dispatch() {
    BeforeCall();
    return *control_.Get();
  }
  const std::string& ProgId() const { return progId_; }
  // The name the control gives one of its events; empty when it names none.
  std::string NameOfEvent(DISPID id) {
    automation::BStr name;
    return events_ && automation::Succeeded(events_->GetEventName(id, name)) ? TextOf(name) : std::string();
  }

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

  // The host's texts (in its encoding) and the automation types.
  Variant Text(std::string_view text) const {
    return Variant(encoding_ == Encoding::Ansi ? platform::FromAnsi(text) : platform::FromUtf8(text));
  }
  std::string Text(const Variant& v) const {
    auto text = automation::Convert(v.Deref(), automation::VT_BSTR);
    return text ? TextOf(text->Str()) : std::string();
  }
  std::string TextOf(std::u16string_view text) const {
    return encoding_ == Encoding::Ansi ? platform::ToAnsi(text) : platform::ToUtf8(text);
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
  std::vector<std::string> Texts(const Variant& v) const {
    std::vector<std::string> out;
    if (const automation::SafeArray* a = v.Deref().Array())
      for (const Variant& item : a->items) out.push_back(Text(item));
    return out;
  }

 protected:
  // Creates the control (by ProgID or class identifier) and resolves every member of the wrapper's
  // table.
  Control(std::string_view classOrProgId, std::span<const std::u16string_view> members,
          std::span<const EventName> events, Encoding encoding = Encoding::Utf8)
      : progId_(classOrProgId), encoding_(encoding), members_(members), eventsTable_(events) {
    std::string reason;
    HRESULT hr = com::CreateInstance(classOrProgId, com::IID_IDispatch, control_, &reason);
    if (automation::Failed(hr) || !control_) {
      hr = automation::Failed(hr) ? hr : automation::E_NOINTERFACE;
      throw Error(hr, progId_ + " cannot be created: " + (reason.empty() ? automation::HresultText(hr) : reason),
                  reason);
    }
    ids_.reserve(members.size());
    for (std::u16string_view name : members) ids_.push_back(IdOf(name));
    control_.As(com::IID_IControlWindow, window_);
    if (!events.empty()) Connect();
  }

  // A member of the wrapper's table, by its place there (IndexOf).
  Variant Invoke(std::size_t member, automation::InvokeKind kind, std::vector<Variant> args = {}) {
    return InvokeId(ids_.at(member), members_[member], kind, std::move(args));
  }
  // The same for a member that may do what it can and say why not all (S_FALSE): `reason` gets
  // the control's words then, else it is emptied.
  Variant Invoke(std::size_t member, automation::InvokeKind kind, std::vector<Variant> args,
                 std::string& reason) {
    return InvokeId(ids_.at(member), members_[member], kind, std::move(args), &reason);
  }
  // What a wrapper does with an event of its table, by its place there (IndexOf).
  void Handle(std::size_t event, std::function<void(std::vector<Variant>& args)> handler) {
    handlers_[eventsTable_[event].id] = std::move(handler);
  }
  // What a wrapper without a table of events does with every event the control fires.
  void HandleEvery(std::function<void(DISPID id, std::vector<Variant>& args)> handler) {
    every_ = std::move(handler);
    Connect();
  }
  // Called before every call on the control and before Dispatch() hands the interface out: a
  // wrapper that holds calls back (a batch of lines) delivers them here, so that nothing reaches
  // the control out of order.
  virtual void BeforeCall() {}
  // The control's reason for a failed call, empty when it gave none; a control that keeps its
  // reasons elsewhere says so here.
  virtual std::string Reason(const automation::BStr& error) { return TextOf(error); }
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
  Variant InvokeId(DISPID id, std::u16string_view name, automation::InvokeKind kind, std::vector<Variant> args,
                   std::string* partly = nullptr) {
    BeforeCall();
    Variant result;
    automation::BStr error;
    HRESULT hr = control_->Invoke(id, kind, args, &result, &error);
    if (automation::Failed(hr)) {
      std::string reason = Reason(error);
      const std::string what = progId_ + " " + TextOf(name) + ": " + (reason.empty() ? automation::HresultText(hr) : reason);
      throw Error(hr, what, std::move(reason));
    }
    if (partly) *partly = hr == automation::S_FALSE ? Reason(error) : std::string();
    return result;
  }
  void Connect() {
    if (sink_ || automation::Failed(control_.As(com::IID_IEventSource, events_)) || !events_) return;
    sink_ = com::ComPtr<automation::CallbackSink>(
        new automation::CallbackSink([this](DISPID id, std::vector<Variant>& args) { Fire(id, args); }));
    const HRESULT hr = events_->Advise(sink_.Get(), cookie_);
    if (automation::Failed(hr)) throw Error(hr, progId_ + ": cannot connect to its events");
  }
  // Nothing may throw back into the control that fires: a handler's exception stops here.
  void Fire(DISPID id, std::vector<Variant>& args) noexcept {
    auto it = handlers_.find(id);
    const bool inTable = it != handlers_.end() && it->second;
    if (!inTable && !every_) return;
    try {
      if (inTable)
        it->second(args);
      else
        every_(id, args);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: an event handler failed: %s\n", progId_.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "%s: an event handler failed\n", progId_.c_str());
    }
  }

  std::string progId_;
  Encoding encoding_;
  std::span<const std::u16string_view> members_;
  std::span<const EventName> eventsTable_;
  com::ComPtr<automation::IDispatch> control_;
  com::ComPtr<ui::IControlWindow> window_;
  com::ComPtr<automation::IEventSource> events_;
  com::ComPtr<automation::CallbackSink> sink_;
  uint32_t cookie_ = 0;
  std::vector<DISPID> ids_;
  std::map<DISPID, std::function<void(std::vector<Variant>&)>> handlers_;
  std::function<void(DISPID, std::vector<Variant>&)> every_;
};

// Any class, by ProgID or class identifier, with no table: its members by name (Get, Put, Call) or
// through Dispatch(), every event it fires to OnEvent. For hosts that learn what to call only when
// they run (a command line, a script).
class AnyControl final : public Control {
 public:
  explicit AnyControl(std::string_view classOrProgId, Encoding encoding = Encoding::Utf8)
      : Control(classOrProgId, {}, {}, encoding) {
    HandleEvery([this](DISPID id, std::vector<Variant>& args) {
      if (OnEvent) OnEvent(id, args);
    });
  }

  // The event's arguments are the control's: a by-reference one (Variant::ByRef) goes back to it.
  std::function<void(DISPID id, std::vector<Variant>& args)> OnEvent;
};

}  // namespace qor::hosts
