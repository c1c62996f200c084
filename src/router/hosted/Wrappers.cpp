/*
 * Implements the host-side wrappers. The constructor creates the control by ProgID, asks it for
 * its window and event interfaces, and, when events are offered, advises a callback sink that
 * routes each event into Event. Event decodes the arguments and calls the matching std::function,
 * if one is set. Properties and methods go through Call, which resolves a member name to a DISPID
 * and caches it, invokes it, and turns a failure into std::runtime_error. CallText, CallBool and
 * CallInt convert the result, and the typed classes are single calls by member name.
 */
#include "router/hosted/Wrappers.h"

#include <stdexcept>

#include "platform/automation/AnsiVariant.h"
#include "platform/com/Identifiers.h"
#include "platform/com/Runtime.h"
#include "platform/text/AnsiText.h"
#include "router/hosted/HostedEvents.h"

namespace qor::router {

using namespace automation;

THostedX::THostedX(const char* progId) : progId_(progId) {
  std::string reason;
  const HRESULT hr = com::CreateInstance(progId, com::IID_IDispatch, control_, &reason);
  // A success code with a null pointer also counts as failure. The message prefers the creator's
  // reason to the HRESULT's text.
  if (Failed(hr) || !control_)
    throw std::runtime_error(progId_ + " cannot be created: " + (reason.empty() ? HresultText(hr) : reason));
  // Its result is not checked; Window() tests window_ before using it.
  control_.As(com::IID_IControlWindow, window_);
  if (Succeeded(control_.As(com::IID_IEventSource, events_)) && events_) {
    // The handler captures this, so the sink calls back into this wrapper.
    sink_ = com::ComPtr<CallbackSink>(new CallbackSink([this](DISPID id, std::vector<Variant>& args) { Event(id, args); }));
    events_->Advise(sink_.Get(), cookie_);
  }
}

THostedX::~THostedX() {
  if (events_) events_->Unadvise(cookie_);
  // Clearing the handler stops the sink from calling Event on this wrapper should the sink still
  // be referenced after Unadvise.
  if (sink_) sink_->SetHandler(nullptr);
}

void THostedX::Event(DISPID id, std::vector<Variant>& args) {
  // A missing argument reads as empty text, so an event fired with fewer arguments than its
  // handler takes still reaches it.
  auto arg = [&](std::size_t i) { return i < args.size() ? AnsiTextOf(args[i]) : std::string(); };
  switch (id) {
    case EVENT_OnPacketStart:
      if (OnPacketStart) OnPacketStart(arg(0));
      break;
    case EVENT_OnCommand:
      if (OnCommand) OnCommand(arg(0));
      break;
    case EVENT_OnValue:
      if (OnValue) OnValue(arg(0), arg(1));
      break;
    case EVENT_OnPacketEnd:
      if (OnPacketEnd) OnPacketEnd(arg(0));
      break;
    case EVENT_OnError:
      if (OnError) {
        // The id is converted to VT_I4. No arguments, or a first one that does not convert, gives
        // 0.
        auto n = args.empty() ? std::nullopt : Convert(args[0], VT_I4);
        OnError(n ? n->I4() : 0, arg(1));
      }
      break;
    default:
      break;
  }
}

Variant THostedX::Call(const char16_t* name, InvokeKind kind, std::vector<Variant> args) {
  // ids_ is keyed by the pointer, not the text. Each member name here is a literal, so repeated
  // calls from one call site find their entry; equal texts at different addresses get separate
  // entries.
  auto it = ids_.find(name);
  HRESULT hr = S_OK;
  if (it == ids_.end()) {
    DISPID id = 0;
    hr = control_->GetIDOfName(name, id);
    // A failed lookup is not cached, so the next call asks the control again.
    if (Succeeded(hr)) it = ids_.emplace(name, id).first;
  }
  Variant result;
  BStr error;
  if (Succeeded(hr)) hr = control_->Invoke(it->second, kind, args, &result, &error);
  // The error text the control filled in wins over the HRESULT's text. The message reads ProgID,
  // member name, then the reason, e.g. "QorRelay.TagDepot.1 Prepare: " followed by the control's
  // text.
  if (Failed(hr))
    throw std::runtime_error(progId_ + " " + platform::ToAnsi(name) + ": " +
                             (error.empty() ? HresultText(hr) : platform::ToAnsi(error)));
  return result;
}

std::string THostedX::CallText(const char16_t* name, InvokeKind kind, std::vector<Variant> args) {
  return AnsiTextOf(Call(name, kind, std::move(args)));
}
bool THostedX::CallBool(const char16_t* name, InvokeKind kind, std::vector<Variant> args) {
  auto b = Convert(Call(name, kind, std::move(args)), VT_BOOL);
  // A result that does not convert to VT_BOOL reads as false.
  return b && b->Bool();
}
int32_t THostedX::CallInt(const char16_t* name, InvokeKind kind, std::vector<Variant> args) {
  auto n = Convert(Call(name, kind, std::move(args)), VT_I4);
  // A result that does not convert to VT_I4 reads as 0.
  return n ? n->I4() : 0;
}

void THostedX::SetIniFile(const std::string& path) { Call(u"IniFile", kPropertyPut, {AnsiVariant(path)}); }
std::string THostedX::IniFile() { return CallText(u"IniFile", kPropertyGet, {}); }
void THostedX::SetRoot(const std::string& root) { Call(u"Root", kPropertyPut, {AnsiVariant(root)}); }
std::string THostedX::Root() { return CallText(u"Root", kPropertyGet, {}); }
QWidget* THostedX::Window() { return window_ ? window_->Window() : nullptr; }
void THostedX::AboutBox() { Call(u"AboutBox", kMethod, {}); }

void TNetLink2X::Send(const std::string& text) { Call(u"Send", kMethod, {AnsiVariant(text)}); }
std::string TNetLink2X::RemoteAddress() { return CallText(u"RemoteAddress", kPropertyGet, {}); }
std::string TNetLink2X::LocalAddress() { return CallText(u"LocalAddress", kPropertyGet, {}); }
void TNetLink2X::Activate(bool on) { Call(u"Activate", kMethod, {Variant(on)}); }
bool TNetLink2X::Active() { return CallBool(u"Active", kPropertyGet, {}); }
bool TNetLink2X::Listening() { return CallBool(u"Listening", kPropertyGet, {}); }
void TNetLink2X::SetTimeout(int32_t seconds) { Call(u"Timeout", kPropertyPut, {Variant(seconds)}); }
void TNetLink2X::SetSeparator(int32_t separator) { Call(u"Separator", kPropertyPut, {Variant(separator)}); }
void TNetLink2X::SetChecksum(bool on) { Call(u"Checksum", kPropertyPut, {Variant(on)}); }
std::string TNetLink2X::ListenAddress() { return CallText(u"ListenAddress", kPropertyGet, {}); }
int32_t TNetLink2X::LongestQueue() { return CallInt(u"LongestQueue", kPropertyGet, {}); }
std::string TNetLink2X::Statistics() { return CallText(u"Statistics", kPropertyGet, {}); }
bool TNetLink2X::MayAnswer(const std::string& address) { return CallBool(u"MayAnswer", kMethod, {AnsiVariant(address)}); }

std::string TSerialLinkX::Send(const std::string& text) { return CallText(u"Send", kMethod, {AnsiVariant(text)}); }
std::string TSerialLinkX::Line() { return CallText(u"Line", kPropertyGet, {}); }
std::string TSerialLinkX::Statistics() { return CallText(u"Statistics", kPropertyGet, {}); }
void TSerialLinkX::Activate(bool on) { Call(u"Activate", kMethod, {Variant(on)}); }
bool TSerialLinkX::Active() { return CallBool(u"Active", kPropertyGet, {}); }
bool TSerialLinkX::PortOpen() { return CallBool(u"PortOpen", kPropertyGet, {}); }
void TSerialLinkX::SetTimeout(int32_t seconds) { Call(u"Timeout", kPropertyPut, {Variant(seconds)}); }
void TSerialLinkX::SetSeparator(int32_t separator) { Call(u"Separator", kPropertyPut, {Variant(separator)}); }
void TSerialLinkX::SetChecksum(bool on) { Call(u"Checksum", kPropertyPut, {Variant(on)}); }

bool TRouteGrid::Lookup(const std::string& key, std::string& destination) {
  // found and where go to the control as by-reference variants for it to write into. They start as
  // false and an empty text.
  Variant found(false), where(u"");
  Call(u"Lookup", kMethod, {AnsiVariant(key), Variant::ByRef(&found), Variant::ByRef(&where)});
  auto f = Convert(found, VT_BOOL);
  // destination is assigned whatever where holds, whether or not the key was found.
  destination = AnsiTextOf(where);
  return f && f->Bool();
}
// Count is invoked as a method, not as a property get.
int32_t TRouteGrid::Count() { return CallInt(u"Count", kMethod, {}); }
std::string TRouteGrid::AddRoute(const std::string& key, const std::string& destination) {
  return CallText(u"AddRoute", kMethod, {AnsiVariant(key), AnsiVariant(destination)});
}

std::string TTagDepot::ReadString(const std::string& key, const std::string& fallback) {
  return CallText(u"ReadString", kMethod, {AnsiVariant(key), AnsiVariant(fallback)});
}
// Writes report the control's answer as a boolean, and an answer that does not convert counts as
// false.
bool TTagDepot::WriteString(const std::string& key, const std::string& value) {
  return CallBool(u"WriteString", kMethod, {AnsiVariant(key), AnsiVariant(value)});
}
bool TTagDepot::ReadBool(const std::string& key, bool fallback) {
  return CallBool(u"ReadBool", kMethod, {AnsiVariant(key), Variant(fallback)});
}
bool TTagDepot::WriteBool(const std::string& key, bool value) {
  return CallBool(u"WriteBool", kMethod, {AnsiVariant(key), Variant(value)});
}
int32_t TTagDepot::ReadInteger(const std::string& key, int32_t fallback) {
  return CallInt(u"ReadInteger", kMethod, {AnsiVariant(key), Variant(fallback)});
}
bool TTagDepot::WriteInteger(const std::string& key, int32_t value) {
  return CallBool(u"WriteInteger", kMethod, {AnsiVariant(key), Variant(value)});
}
bool TTagDepot::Exists(const std::string& key) { return CallBool(u"Exists", kMethod, {AnsiVariant(key)}); }
bool TTagDepot::Prepare(const std::string& what) { return CallBool(u"Prepare", kMethod, {AnsiVariant(what)}); }

}  // namespace qor::router
