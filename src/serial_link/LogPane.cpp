#include "serial_link/LogPane.h"

#include <stdexcept>

#include "platform/com/Identifiers.h"
#include "platform/com/Runtime.h"
#include "platform/text/AnsiText.h"

namespace qor::serial {

using namespace automation;
using platform::FromAnsi;
using platform::ToAnsi;

namespace {
constexpr DISPID kOnConfigChange = 0x01;

std::string Text(const Variant& v) {
  auto text = Convert(v, VT_BSTR);
  return text ? ToAnsi(text->Str()) : std::string();
}
bool Flag(const Variant& v) {
  auto flag = Convert(v, VT_BOOL);
  return flag && flag->Bool();
}
int32_t Number(const Variant& v) {
  auto n = Convert(v, VT_I4);
  return n ? n->I4() : 0;
}
}  // namespace

TLogPane::TLogPane() {
  std::string reason;
  const HRESULT hr = com::CreateInstance(kProgId, com::IID_IDispatch, control_, &reason);
  if (Failed(hr) || !control_)
    throw std::runtime_error(std::string("The log pane ") + kProgId + " cannot be created: " +
                             (reason.empty() ? HresultText(hr) : reason));
  if (Failed(control_.As(com::IID_IControlWindow, window_)) || !window_)
    throw std::runtime_error(std::string("The log pane ") + kProgId + " has no window to embed");
  if (Failed(control_->GetIDOfName(u"Add", addId_)))
    throw std::runtime_error(std::string("The log pane ") + kProgId + " has no Add");
  if (Succeeded(control_.As(com::IID_IEventSource, events_)) && events_) {
    sink_ = com::ComPtr<CallbackSink>(new CallbackSink([this](DISPID id, std::vector<Variant>&) {
      if (id == kOnConfigChange && onConfigChange) onConfigChange();
    }));
    events_->Advise(sink_.Get(), cookie_);
  }
}

TLogPane::~TLogPane() {
  if (events_) events_->Unadvise(cookie_);
  if (sink_) sink_->SetHandler(nullptr);
}

Variant TLogPane::Call(const char16_t* name, InvokeKind kind, std::vector<Variant> args) {
  DISPID id = 0;
  HRESULT hr = control_->GetIDOfName(name, id);
  Variant result;
  BStr error;
  if (Succeeded(hr)) hr = control_->Invoke(id, kind, args, &result, &error);
  if (Failed(hr))
    throw std::runtime_error(ToAnsi(error.empty() ? FromAnsi(HresultText(hr)) : error) + " (log pane, " +
                             ToAnsi(name) + ")");
  return result;
}

void TLogPane::Add(support::TEventLevel level, std::string_view sender, std::string_view description) {
  std::vector<Variant> args{Variant(static_cast<int32_t>(level)), Variant(FromAnsi(sender)),
                            Variant(FromAnsi(description))};
  Variant result;
  control_->Invoke(addId_, kMethod, args, &result, nullptr);
}

std::string TLogPane::ConfigXML() {
  return Text(Call(u"ConfigXML", kPropertyGet, {}));
}
void TLogPane::SetConfigXML(const std::string& document) {
  Call(u"ConfigXML", kPropertyPut, {Variant(FromAnsi(document))});
}
bool TLogPane::Logging() {
  return Flag(Call(u"Logging", kPropertyGet, {}));
}
void TLogPane::SetLogging(bool on) {
  Call(u"Logging", kPropertyPut, {Variant(on)});
}
std::string TLogPane::LogFile() {
  return Text(Call(u"LogFile", kPropertyGet, {}));
}
void TLogPane::SetLogFile(const std::string& file) {
  Call(u"LogFile", kPropertyPut, {Variant(FromAnsi(file))});
}
int32_t TLogPane::LogFileRead(int32_t count) {
  return Number(Call(u"LogFileRead", kMethod, {Variant(count)}));
}
int32_t TLogPane::LogFileNumEvents(const std::string& file) {
  return Number(Call(u"LogFileNumEvents", kMethod, {Variant(FromAnsi(file))}));
}
void TLogPane::SetCaptions(const std::string& time, const std::string& sender, const std::string& event) {
  Call(u"TimeCaption", kPropertyPut, {Variant(FromAnsi(time))});
  Call(u"SenderCaption", kPropertyPut, {Variant(FromAnsi(sender))});
  Call(u"EventCaption", kPropertyPut, {Variant(FromAnsi(event))});
}

QWidget* TLogPane::Window() {
  return window_->Window();
}

}  // namespace qor::serial
