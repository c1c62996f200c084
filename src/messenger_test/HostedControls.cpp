/*
 * Wraps controls created by ProgID and driven only through their dispatch interface.
 * DispatchClient creates the instance and its window interface, and subscribes to events when
 * Listen is called. Get, Put and Call all go through Invoke, which looks each member up by name on
 * every call and turns any failure into std::runtime_error. CPostrider routes its four event
 * numbers to its std::function members. CChronicleX reads the log back as three parallel array
 * properties.
 */
#include "messenger_test/HostedControls.h"

#include <stdexcept>

#include "platform/automation/AnsiVariant.h"
#include "platform/com/Identifiers.h"
#include "platform/com/Runtime.h"
#include "platform/text/AnsiText.h"

namespace qor::tpostrider {

using namespace automation;
using platform::FromAnsi;
using platform::ToAnsi;

namespace {


// The messenger's events.
constexpr DISPID kReceive = 1, kMessageAck = 2, kMessageError = 3, kQueueSize = 4;

}  // namespace

// The control's own reason is preferred over the HRESULT text. A null pointer counts as failure
// even when the HRESULT says success.
DispatchClient::DispatchClient(const char* progId) : progId_(progId) {
  std::string reason;
  const HRESULT hr = com::CreateInstance(progId, com::IID_IDispatch, control_, &reason);
  if (Failed(hr) || !control_)
    throw std::runtime_error(progId_ + " cannot be created: " + (reason.empty() ? HresultText(hr) : reason));
  if (Failed(control_.As(com::IID_IControlWindow, window_)) || !window_)
    throw std::runtime_error(progId_ + " has no window to embed");
}

// Unadvise comes first so the control stops raising events. Clearing the handler then keeps the
// sink, if it is called again, from reaching the lambda that captured this client. A client that
// never called Listen has neither, so both steps are skipped.
DispatchClient::~DispatchClient() {
  if (events_) events_->Unadvise(cookie_);
  if (sink_) sink_->SetHandler(nullptr);
}

// Advise fills cookie_, which the destructor needs to disconnect. A second call would replace
// events_ and sink_ without unadvising the first sink.
void DispatchClient::Listen(std::function<void(DISPID, std::vector<Variant>&)> handler) {
  if (Failed(control_.As(com::IID_IEventSource, events_)) || !events_)
    throw std::runtime_error(progId_ + " raises no events");
  sink_ = com::ComPtr<CallbackSink>(new CallbackSink(std::move(handler)));
  if (Failed(events_->Advise(sink_.Get(), cookie_))) throw std::runtime_error(progId_ + " refused its event sink");
}

// When the name lookup fails, Invoke is skipped and hr keeps the lookup's failure. error stays
// empty, so the message falls back to the HRESULT text.
Variant DispatchClient::Invoke(const char16_t* name, InvokeKind kind, std::vector<Variant> args) {
  DISPID id = 0;
  HRESULT hr = control_->GetIDOfName(name, id);
  Variant result;
  BStr error;
  if (Succeeded(hr)) hr = control_->Invoke(id, kind, args, &result, &error);
  if (Failed(hr))
    throw std::runtime_error(progId_ + "." + ToAnsi(name) + ": " +
                             (error.empty() ? HresultText(hr) : ToAnsi(error)));
  return result;
}

Variant DispatchClient::Get(const char16_t* name) { return Invoke(name, kPropertyGet, {}); }
void DispatchClient::Put(const char16_t* name, Variant value) { Invoke(name, kPropertyPut, {std::move(value)}); }
Variant DispatchClient::Call(const char16_t* name, std::vector<Variant> args) {
  return Invoke(name, kMethod, std::move(args));
}
QWidget* DispatchClient::Window() { return window_->Window(); }

CPostrider::CPostrider() : DispatchClient(kProgId) {
  // An event whose argument count differs from what its handler expects is dropped silently. So is
  // an event with no handler set, or an unknown event number.
  Listen([this](DISPID id, std::vector<Variant>& a) {
    switch (id) {
      case kReceive:
        if (onReceive && a.size() == 2) onReceive(AnsiTextOf(a[0]), AnsiTextOf(a[1]));
        break;
      case kMessageAck:
        if (onMessageAck && a.size() == 3) onMessageAck(I4Of(a[0]), I4Of(a[1]), I4Of(a[2]));
        break;
      case kMessageError:
        if (onMessageError && a.size() == 3) onMessageError(I4Of(a[0]), I4Of(a[1]), I4Of(a[2]));
        break;
      case kQueueSize:
        if (onQueueSize && a.size() == 2) onQueueSize(AnsiTextOf(a[0]), I4Of(a[1]));
        break;
      default:
        break;
    }
  });
}

std::string CPostrider::LocalComputerAndPortName() { return AnsiTextOf(Get(u"LocalComputerAndPortName")); }
void CPostrider::SetLocalComputerAndPortName(const std::string& a) { Put(u"LocalComputerAndPortName", AnsiVariant(a)); }
std::string CPostrider::RemoteComputerAndPortName() { return AnsiTextOf(Get(u"RemoteComputerAndPortName")); }
void CPostrider::SetRemoteComputerAndPortName(const std::string& a) { Put(u"RemoteComputerAndPortName", AnsiVariant(a)); }
int32_t CPostrider::SendTimeout() { return I4Of(Get(u"SendTimeout")); }
void CPostrider::SetSendTimeout(int32_t seconds) { Put(u"SendTimeout", Variant(seconds)); }
int32_t CPostrider::QueueSizeThreshold() { return I4Of(Get(u"QueueSizeThreshold")); }
void CPostrider::SetQueueSizeThreshold(int32_t count) { Put(u"QueueSizeThreshold", Variant(count)); }
// A result that cannot be converted to VT_BOOL yields false rather than throwing.
bool CPostrider::CanReceive() {
  auto flag = Convert(Call(u"CanReceive"), VT_BOOL);
  return flag && flag->Bool();
}
int32_t CPostrider::GetQueueSize(const std::string& computerAndPort) {
  return I4Of(Call(u"GetQueueSize", {AnsiVariant(computerAndPort)}));
}
int32_t CPostrider::Send(const std::string& command) { return I4Of(Call(u"Send", {AnsiVariant(command)})); }
void CPostrider::AboutBox() { Call(u"AboutBox"); }

CChronicleX::CChronicleX() : DispatchClient(kProgId) {}

void CChronicleX::Add(const LogEntry& e) {
  Call(u"Add", {Variant(e.level), AnsiVariant(e.sender), AnsiVariant(e.description)});
}

void CChronicleX::Clear() { Call(u"Clear"); }

// GetEventLogValues must run first so that Level, Sender and Description hold the log as arrays.
// If any of the three is not an array, the result is empty. Arrays of unequal length are cut to
// the shortest, so lengths 5, 5 and 4 give 4 entries.
std::vector<LogEntry> CChronicleX::Events() {
  Call(u"GetEventLogValues");
  const Variant levels = Get(u"Level"), senders = Get(u"Sender"), texts = Get(u"Description");
  std::vector<LogEntry> events;
  if (!levels.Array() || !senders.Array() || !texts.Array()) return events;
  const std::size_t n = std::min({levels.Array()->items.size(), senders.Array()->items.size(),
                                  texts.Array()->items.size()});
  for (std::size_t i = 0; i < n; ++i)
    events.push_back({I4Of(levels.Array()->items[i]), AnsiTextOf(senders.Array()->items[i]), AnsiTextOf(texts.Array()->items[i])});
  return events;
}

}  // namespace qor::tpostrider
