/*
 * Ties a platform::ComPort to the link's core_. The port's callbacks and the timeout timer reach
 * core_ through InHandler. core_ also gets this object for its writes and its timer calls. The
 * setters for port number, parametres, wanted-open state and mode store the setting, and they open
 * or close the port only after initialised_ and while portNoUsable_ holds. Open failures are
 * reported through core_, with the port's own reason logged after the error, and each state change
 * calls onPortState.
 */
#include "serial_link/PortLink.h"

#include <QTimer>
#include <algorithm>
#include <thread>

#include "platform/text/AnsiText.h"

namespace qor::serial {

using platform::ComPort;

PortLink::PortLink(ILinkEvents& events, ILogPane& log)
    : log_(log), core_(*this, events, log, *this), timer_(new QTimer) {
  timer_->setObjectName("TimeoutTimer");
  // Each callback runs inside handlerScope when one is set.
  QObject::connect(timer_, &QTimer::timeout, [this] { InHandler([this] { core_.OnTimeout(); }); });
  port_.onCharsAvailable = [this](std::size_t) { InHandler([this] { CharsAvailable(); }); };
  port_.onLineGone = [this](const std::string& reason) { InHandler([this, reason] { LineGone(reason); }); };
}

PortLink::~PortLink() {
  // The timer may be the one whose signal is running now.
  timer_->stop();
  // Disconnecting stops a pending timeout from reaching this object, which is being destroyed.
  QObject::disconnect(timer_, nullptr, nullptr, nullptr);
  timer_->deleteLater();
  // Clearing these stops the port member, which is destroyed after this body, from calling into
  // this object.
  port_.onCharsAvailable = nullptr;
  port_.onLineGone = nullptr;
}

void PortLink::InHandler(const std::function<void()>& handler) {
  if (handlerScope)
    handlerScope(handler);
  else
    handler();
}

void PortLink::PortStateChanged() {
  if (onPortState) onPortState();
}

void PortLink::SetPortNo(int number) {
  const bool differs = number != port_.PortNumber();
  // The core hears of a new number even before initialisation; the same number changes nothing but
  // still reports the port state.
  if (differs) core_.ConfigurationChanged();
  if (differs && initialised_) {
    if (port_.IsOpen()) {
      // Both buffers are flushed first, so Close drops the pending bytes rather than waiting to
      // send them.
      port_.FlushInBuffer();
      port_.FlushOutBuffer();
      Close();
    }
    port_.SetPortNumber(number);
    portNoUsable_ = true;
    if (openWanted_) {
      const ComPort::OpenResult result = port_.Open();
      if (result != ComPort::OpenResult::Ok) {
        ReportOpenFailure(result);
        // Only an Other failure marks the number unusable, which keeps SetPortOpenWanted from
        // retrying it.
        if (result == ComPort::OpenResult::Other) portNoUsable_ = false;
      }
    }
  }
  PortStateChanged();
}

void PortLink::SetPortParametres(const std::string& text) {
  if (text != parametres_) core_.ConfigurationChanged();
  parametres_ = text;
  // parametres_ keeps the new text even when ApplyParametres rejects it.
  if (!ApplyParametres(text, core_.Separator(), *this)) core_.ReportError(LinkError::ParametresError, "Parametres error");
}

void PortLink::SetPortOpenWanted(bool wanted) {
  openWanted_ = wanted;
  // Before initialisation, or with an unusable number, only the wish is stored.
  if (initialised_ && portNoUsable_) {
    if (wanted && !port_.IsOpen())
      Open();
    else if (!wanted)
      Close();
  }
  PortStateChanged();
}

LinkMode PortLink::ModeOf(int32_t number) {
  // 1 is Simulator and 2 is Disabled; any other number, such as 0 or 7, is Normal.
  return number == 1 ? LinkMode::Simulator : number == 2 ? LinkMode::Disabled : LinkMode::Normal;
}

void PortLink::SetMode(LinkMode mode) {
  core_.SetMode(mode);
  SetPortOpenWanted(mode != LinkMode::Disabled);
}

SendResult PortLink::Simulate(const std::string& text, bool fromApplication) {
  // Text from the application is sent through the core; any other text is handled as a frame that
  // was received.
  if (text.empty()) return {};
  if (fromApplication) return core_.Send(platform::FromAnsi(text));
  core_.ProcessFrame(text);
  return {};
}

bool PortLink::Open() {
  const ComPort::OpenResult result = port_.Open();
  if (result == ComPort::OpenResult::Ok) return true;
  ReportOpenFailure(result);
  return false;
}

void PortLink::Close() {
  // A closed port is left alone, so the receiver is only reset when something was open.
  if (!port_.IsOpen()) return;
  ClosePort();
  core_.ResetReceiver();
}

void PortLink::ClosePort() {
  port_.Close();
  if (const std::size_t dropped = port_.DroppedAtClose())
    log_.Add(support::elWarning, "Error",
             "Closing dropped " + std::to_string(dropped) + " bytes the line had not sent within " +
                 std::to_string(ComPort::kCloseDrainLimit.count()) + " ms (is the line held by flow control?)");
}

void PortLink::SetQuietRepeatedOpenFailures(bool on) {
  quietRepeats_ = on;
  if (!on) reported_.clear();
}

void PortLink::ReportOpenFailure(ComPort::OpenResult result) {
  // With quiet repeats on, each pair of port number and result is reported once.
  if (quietRepeats_) {
    const std::pair<int, ComPort::OpenResult> failure{port_.PortNumber(), result};
    if (std::find(reported_.begin(), reported_.end(), failure) != reported_.end()) return;
    reported_.push_back(failure);
  }
  const std::string number = std::to_string(port_.PortNumber());
  switch (result) {
    case ComPort::OpenResult::Ok:
      return;
    case ComPort::OpenResult::AlreadyOpen:
      core_.ReportError(LinkError::PortAlreadyOpen, "Port already open, port " + number);
      break;
    case ComPort::OpenResult::NotOpen:
      core_.ReportError(LinkError::PortNotOpen, "Port not open, port " + number);
      break;
    case ComPort::OpenResult::BadPortNumber:
      core_.ReportError(LinkError::InvalidPortNumber, "Invalid port number, port " + number);
      break;
    case ComPort::OpenResult::NoPortSelected:
      core_.ReportError(LinkError::NoPortSelected, "No port selected");
      // No port reason is logged for this case.
      return;  // nothing more to say
    case ComPort::OpenResult::Other:
      core_.ReportError(LinkError::PortFailure, "COM port error");
      break;
  }
  // The error's text is fixed; the line's own reason (the device and the system's word) helps the
  // person who has to mend it.
  log_.Add(support::elWarning, "Error", port_.LastError());
}

ILinkPort::WriteResult PortLink::Write(std::string_view bytes, std::string& error) {
  switch (port_.Write(bytes)) {
    case ComPort::WriteResult::Ok:
      return WriteResult::Ok;
    case ComPort::WriteResult::BufferTooSmall:
      return WriteResult::BufferTooSmall;
    case ComPort::WriteResult::Failed:
      break;
  }
  // Only a failed write fills `error`.
  error = port_.LastError();
  return WriteResult::Failed;
}

void PortLink::Reopen() {
  // Reopen opens even a port that was already closed, since Close then does nothing.
  Close();
  Open();
  PortStateChanged();
}

void PortLink::CharsAvailable() {
  std::string chunk(port_.CharsAvailable(), '\0');
  // Read may return fewer bytes than reported, so the chunk is cut to what was read.
  chunk.resize(port_.Read(chunk.data(), chunk.size()));
  if (!chunk.empty()) core_.ReceiveCharacters(chunk);
}

void PortLink::LineGone(const std::string& reason) {
  // The port has closed itself, so that the device can come back under its name.
  core_.ResetReceiver();
  core_.ReportError(LinkError::PortFailure, "COM port error");
  log_.Add(support::elWarning, "Error", reason);
  PortStateChanged();
}

void PortLink::SetInterval(int32_t milliseconds) {
  timer_->setInterval(milliseconds);
}

void PortLink::Enable() {
  // A timeout of 0 seconds is no timeout, as a window timer of interval 0 never fires; it must not
  // become a timer that fires on every pass of the event loop.
  if (timer_->interval() > 0) timer_->start();
}

void PortLink::Disable() {
  timer_->stop();
}

bool PortLink::IsEnabled() const {
  return timer_->isActive();
}

void PortLink::Shutdown(std::chrono::milliseconds wait) {
  // The timer stops first, so no timeout fires while the port drains.
  timer_->stop();
  const auto until = std::chrono::steady_clock::now() + wait;
  // Transmit is called about once a millisecond until `wait` runs out; a wait of 0 skips straight
  // to closing.
  while (std::chrono::steady_clock::now() < until) {
    port_.Transmit();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (port_.IsOpen()) {
    port_.FlushInBuffer();
    port_.FlushOutBuffer();
  }
  ClosePort();
}

}  // namespace qor::serial
