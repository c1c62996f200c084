#include "serial_link/LogPane.h"

#include <QTimer>
#include <stdexcept>

#include "platform/automation/AnsiVariant.h"
#include "platform/com/Identifiers.h"
#include "platform/com/Runtime.h"
#include "platform/text/AnsiText.h"

namespace qor::serial {

using namespace automation;
using platform::FromAnsi;
using platform::ToAnsi;

namespace {
constexpr DISPID kOnConfigChange = 0x01;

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
  flushTimer_ = std::make_unique<QTimer>();
  flushTimer_->setSingleShot(true);
  flushTimer_->setInterval(static_cast<int>(kDeliveryInterval.count()));
  QObject::connect(flushTimer_.get(), &QTimer::timeout, [this] { Flush(); });
}

TLogPane::~TLogPane() {
  Flush();
  if (events_) events_->Unadvise(cookie_);
  if (sink_) sink_->SetHandler(nullptr);
}

Variant TLogPane::Call(const char16_t* name, InvokeKind kind, std::vector<Variant> args) {
  Flush();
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
  waiting_.push_back({level, std::string(sender), std::string(description)});
  if (!flushTimer_->isActive()) flushTimer_->start();
}

void TLogPane::Flush() {
  // A handler of the pane that calls back in while lines are delivered finds them on their way; a
  // line it adds waits for the next round, after them.
  if (flushing_ || waiting_.empty()) return;
  flushing_ = true;
  flushTimer_->stop();
  std::vector<Line> lines;
  lines.swap(waiting_);
  std::vector<Variant> args(3);
  Variant result;
  for (const Line& line : lines) {
    args[0] = Variant(static_cast<int32_t>(line.level));
    args[1] = Variant(FromAnsi(line.sender));
    args[2] = Variant(FromAnsi(line.description));
    control_->Invoke(addId_, kMethod, args, &result, nullptr);
  }
  lines.clear();
  if (waiting_.empty()) waiting_.swap(lines);  // keeps the room for the next lines
  flushing_ = false;
}

std::string TLogPane::ConfigXML() {
  return AnsiTextOf(Call(u"ConfigXML", kPropertyGet, {}));
}
void TLogPane::SetConfigXML(const std::string& document) {
  Call(u"ConfigXML", kPropertyPut, {Variant(FromAnsi(document))});
}
bool TLogPane::Logging() {
  return FlagOf(Call(u"Logging", kPropertyGet, {}));
}
void TLogPane::SetLogging(bool on) {
  Call(u"Logging", kPropertyPut, {Variant(on)});
}
std::string TLogPane::LogFile() {
  return AnsiTextOf(Call(u"LogFile", kPropertyGet, {}));
}
void TLogPane::SetLogFile(const std::string& file) {
  Call(u"LogFile", kPropertyPut, {Variant(FromAnsi(file))});
}
int32_t TLogPane::LogFileRead(int32_t count) {
  return I4Of(Call(u"LogFileRead", kMethod, {Variant(count)}));
}
int32_t TLogPane::LogFileNumEvents(const std::string& file) {
  return I4Of(Call(u"LogFileNumEvents", kMethod, {Variant(FromAnsi(file))}));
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
