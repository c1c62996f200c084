#include "serial_link/SerialLinkCore.h"

#include <limits>

#include "platform/text/AnsiText.h"

namespace qor::serial {

using support::elAlarm;
using support::elInfo1;
using support::elInfo2;
using support::elWarning;

SerialLinkCore::SerialLinkCore(ILinkPort& port, ILinkEvents& events, ILogPane& log, ITimeoutTimer& timer)
    : port_(port), events_(events), log_(log), timer_(timer) {
  buffer_.reserve(256);
  frame_.reserve(256);
}

void SerialLinkCore::SetProtocol(int number) {
  const ProtocolRow& row = ProtocolFor(number);
  protocol_ = row.number;
  start_ = row.start;
  end_ = row.end;
  checksum_ = row.checksum;
}

void SerialLinkCore::ChooseProtocol(int number) {
  if (ProtocolFor(number).number != protocol_) ConfigurationChanged();
  SetProtocol(number);
}

void SerialLinkCore::SetTimeoutSeconds(int32_t seconds) {
  timeoutSeconds_ = seconds;
  int64_t ms = int64_t{seconds} * 1000;
  if (ms > std::numeric_limits<int32_t>::max()) ms = std::numeric_limits<int32_t>::max();
  if (ms < 0) ms = 0;
  timer_.SetInterval(static_cast<int32_t>(ms));
}

bool SerialLinkCore::SetRawData(bool on) {
  if (!showIn_ && !showOut_) return false;
  raw_ = on;
  return true;
}

SendResult SerialLinkCore::Send(std::u16string_view command) {
  std::string text = platform::ToAnsi(command);
  // The checksum is summed over the bytes that go on the line, which is what the receiving end
  // can check.
  if (checksum_) {
    uint32_t sum = ByteSum(text);
    text += separator_;
    text += ChecksumDigits(sum);
  }
  if (mode_ == LinkMode::Disabled) return {};
  std::string framed;
  framed.reserve(start_.size() + text.size() + end_.size());
  framed.append(start_).append(text).append(end_);
  if (mode_ == LinkMode::Simulator) {
    Display(framed, Direction::Out);
    return {};
  }
  if (!port_.IsOpen()) {
    ReportError(LinkError::PortNotOpen, "Port not open, port " + std::to_string(port_.PortNumber()));
    return {};
  }
  std::string error;
  switch (port_.Write(framed, error)) {
    case ILinkPort::WriteResult::Ok:
      Display(framed, Direction::Out);
      return {};
    case ILinkPort::WriteResult::BufferTooSmall:
      ReportError(LinkError::PortFailure, "Output buffer too small");
      port_.Reopen();
      return {};
    case ILinkPort::WriteResult::Failed:
      break;
  }
  return {false, error.empty() ? std::string("Write to the port failed") : error};
}

void SerialLinkCore::ReceiveCharacters(std::string_view chunk) {
  // The start detector holds what arrived since the start of this notification or since the last
  // recognised start string; it can only match while it is a prefix of the start string, so its
  // length and whether it still matches are all that need keeping.
  std::size_t detected = 0;
  bool detecting = true;
  for (char c : chunk) {
    buffer_ += c;
    if (detecting) {
      if (detected < start_.size() && start_[detected] == c) {
        ++detected;
      } else {
        detecting = false;
      }
      if (detecting && detected == start_.size() && !start_.empty()) {
        buffer_.assign(start_);  // anything gathered before the start string goes
        discarding_ = false;     // a new frame begins
        detected = 0;
        if (!timer_.IsEnabled()) timer_.Enable();
      }
    }
    if (EndsFrame(c)) {
      timer_.Disable();
      if (discarding_) {
        // The end of a frame that was too long to be one: none of it is dispatched.
        discarding_ = false;
        buffer_.clear();
        continue;
      }
      if (processing_) {
        // A handler fed characters back in while a frame is out: that frame keeps frame_.
        std::string nested = std::move(buffer_);
        buffer_.clear();
        ProcessFrame(nested);
        continue;
      }
      frame_.swap(buffer_);
      buffer_.clear();
      processing_ = true;
      ProcessFrame(frame_);
      processing_ = false;
      frame_.clear();
    } else if (buffer_.size() >= kMaxReceiveBuffer) {
      // No frame is this long: it goes whole, and so does the rest of it up to its end string or the
      // next start string, so no tail of it can pass for a command. Said once per frame.
      buffer_.clear();
      if (!discarding_) {
        log_.Add(elWarning, "<-", "Receive buffer full: a frame of more than " + std::to_string(kMaxReceiveBuffer) +
                                      " bytes without an end string discarded whole");
        events_.OnFrameDropped(kMaxReceiveBuffer);
      }
      discarding_ = true;
    }
  }
}

bool SerialLinkCore::EndsFrame(char last) const {
  // Called for every received character: look at the last one before comparing the rest.
  const std::size_t n = end_.size();
  if (n == 0) return true;
  if (last != end_[n - 1] || buffer_.size() < n) return false;
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (buffer_[buffer_.size() - n + i] != end_[i]) return false;
  return true;
}

void SerialLinkCore::ProcessFrame(std::string_view frame) {
  if (mode_ == LinkMode::Disabled) return;
  events_.OnFrame(frame);
  if (checksum_ && !VerifyChecksum(frame, separator_)) {
    ReportError(LinkError::ChecksumError, "Checksum error");
    return;
  }
  const bool normal = mode_ == LinkMode::Normal;
  const bool host = events_.HostConnected();
  if (normal && host && (start_.empty() || frame.starts_with(start_))) {
    if (showIn_) PacketLine(start_, "Packet start");
    events_.OnPacketStart();
  }
  Display(frame, Direction::In);
  if (normal && host) {
    ForEachCommandField(frame, separator_, checksum_, [&](std::string_view field) {
      std::size_t eq = field.find('=');
      if (eq == std::string_view::npos)
        events_.OnCommand(field);
      else
        events_.OnValue(field.substr(0, eq), field.substr(eq + 1));
    });
  }
  if (normal && host && frame.find(end_) != std::string_view::npos) {
    events_.OnPacketEnd();
    if (showIn_) PacketLine(end_, "Packet end");
  }
}

void SerialLinkCore::OnTimeout() { ReportError(LinkError::Timeout, "Timeout"); }

void SerialLinkCore::ResetReceiver() {
  timer_.Disable();
  buffer_.clear();
  discarding_ = false;
}

void SerialLinkCore::ReportError(LinkError id, std::string_view text) {
  if (events_.HostConnected()) events_.OnError(id, text);
  log_.Add(elAlarm, "Error", text);
}

void SerialLinkCore::ConfigurationChanged() {
  if (!events_.HostConnected()) return;
  events_.OnConfigureChange();
  log_.Add(elInfo2, "Configuration change", "Configuration change");
}

void SerialLinkCore::PacketLine(std::string_view named, const char* plain) {
  if (raw_)
    log_.Add(elInfo2, "<-", NamedControls(named));
  else
    log_.Add(elInfo2, "<-", plain);
}

void SerialLinkCore::Display(std::string_view message, Direction direction) {
  const bool in = direction == Direction::In;
  if (!(in ? showIn_ : showOut_)) return;
  const char* sender = in ? "<-" : "->";
  if (raw_) {
    log_.Add(elInfo1, sender, NamedControls(message));
    return;
  }
  std::string_view body = TrimControl(message);
  if (checksum_) body = body.substr(0, body.size() >= 2 ? body.size() - 2 : 0);
  // With the checksum the separator before the digits closes the last field.
  ForEachField(body, separator_, !checksum_,
               [&](std::string_view field) { log_.Add(elInfo1, sender, DisplayField(field)); });
}

}  // namespace qor::serial
