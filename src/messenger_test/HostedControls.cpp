#include "messenger_test/HostedControls.h"

#include <stdexcept>

#include "platform/com/Identifiers.h"
#include "platform/com/Runtime.h"
#include "platform/text/AnsiText.h"

namespace qor::tpostrider {

using namespace automation;
using platform::FromAnsi;
using platform::ToAnsi;

namespace {

std::string Text(const Variant& v) {
  auto text = Convert(v, VT_BSTR);
  return text ? ToAnsi(text->Str()) : std::string();
}
int32_t Number(const Variant& v) {
  auto n = Convert(v, VT_I4);
  return n ? n->I4() : 0;
}
Variant Wide(const std::string& ansi) { return Variant(FromAnsi(ansi)); }

// The messenger's events.
constexpr DISPID kReceive = 1, kMessageAck = 2, kMessageError = 3, kQueueSize = 4;

}  // namespace

DispatchClient::DispatchClient(const char* progId) : progId_(progId) {
  std::string reason;
  const HRESULT hr = com::CreateInstance(progId, com::IID_IDispatch, control_, &reason);
  if (Failed(hr) || !control_)
    throw std::runtime_error(progId_ + " cannot be created: " + (reason.empty() ? HresultText(hr) : reason));
  if (Failed(control_.As(com::IID_IControlWindow, window_)) || !window_)
    throw std::runtime_error(progId_ + " has no window to embed");
}

DispatchClient::~DispatchClient() {
  if (events_) events_->Unadvise(cookie_);
  if (sink_) sink_->SetHandler(nullptr);
}

void DispatchClient::Listen(std::function<void(DISPID, std::vector<Variant>&)> handler) {
  if (Failed(control_.As(com::IID_IEventSource, events_)) || !events_)
    throw std::runtime_error(progId_ + " raises no events");
  sink_ = com::ComPtr<CallbackSink>(new CallbackSink(std::move(handler)));
  if (Failed(events_->Advise(sink_.Get(), cookie_))) throw std::runtime_error(progId_ + " refused its event sink");
}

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
  Listen([this](DISPID id, std::vector<Variant>& a) {
    switch (id) {
      case kReceive:
        if (onReceive && a.size() == 2) onReceive(Text(a[0]), Text(a[1]));
        break;
      case kMessageAck:
        if (onMessageAck && a.size() == 3) onMessageAck(Number(a[0]), Number(a[1]), Number(a[2]));
        break;
      case kMessageError:
        if (onMessageError && a.size() == 3) onMessageError(Number(a[0]), Number(a[1]), Number(a[2]));
        break;
      case kQueueSize:
        if (onQueueSize && a.size() == 2) onQueueSize(Text(a[0]), Number(a[1]));
        break;
      default:
        break;
    }
  });
}

std::string CPostrider::LocalComputerAndPortName() { return Text(Get(u"LocalComputerAndPortName")); }
void CPostrider::SetLocalComputerAndPortName(const std::string& a) { Put(u"LocalComputerAndPortName", Wide(a)); }
std::string CPostrider::RemoteComputerAndPortName() { return Text(Get(u"RemoteComputerAndPortName")); }
void CPostrider::SetRemoteComputerAndPortName(const std::string& a) { Put(u"RemoteComputerAndPortName", Wide(a)); }
int32_t CPostrider::SendTimeout() { return Number(Get(u"SendTimeout")); }
void CPostrider::SetSendTimeout(int32_t seconds) { Put(u"SendTimeout", Variant(seconds)); }
int32_t CPostrider::QueueSizeThreshold() { return Number(Get(u"QueueSizeThreshold")); }
void CPostrider::SetQueueSizeThreshold(int32_t count) { Put(u"QueueSizeThreshold", Variant(count)); }
bool CPostrider::CanReceive() {
  auto flag = Convert(Call(u"CanReceive"), VT_BOOL);
  return flag && flag->Bool();
}
int32_t CPostrider::GetQueueSize(const std::string& computerAndPort) {
  return Number(Call(u"GetQueueSize", {Wide(computerAndPort)}));
}
int32_t CPostrider::Send(const std::string& command) { return Number(Call(u"Send", {Wide(command)})); }
void CPostrider::AboutBox() { Call(u"AboutBox"); }

CChronicleX::CChronicleX() : DispatchClient(kProgId) {}

void CChronicleX::Add(const LogEntry& e) {
  Call(u"Add", {Variant(e.level), Wide(e.sender), Wide(e.description)});
}

void CChronicleX::Clear() { Call(u"Clear"); }

std::vector<LogEntry> CChronicleX::Events() {
  Call(u"GetEventLogValues");
  const Variant levels = Get(u"Level"), senders = Get(u"Sender"), texts = Get(u"Description");
  std::vector<LogEntry> events;
  if (!levels.Array() || !senders.Array() || !texts.Array()) return events;
  const std::size_t n = std::min({levels.Array()->items.size(), senders.Array()->items.size(),
                                  texts.Array()->items.size()});
  for (std::size_t i = 0; i < n; ++i)
    events.push_back({Number(levels.Array()->items[i]), Text(senders.Array()->items[i]), Text(texts.Array()->items[i])});
  return events;
}

}  // namespace qor::tpostrider
