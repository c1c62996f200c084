// The protocol core of the serial link control: gathers received characters into frames, verifies
// and parses them into the host's events, frames the host's commands for the line, and shows both
// directions in the log pane. It talks to the outside only through the small interfaces below, so
// the same core runs on a real port, on a pseudo-terminal and in a test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "serial_link/FrameCodec.h"
#include "support/EventLevel.h"

namespace qor::serial {

enum class LinkMode : int32_t { Normal = 0, Simulator = 1, Disabled = 2 };

// The numbers OnError carries: the control's whole list, of which the core raises 0, 2, 7 and 8.
// Hosts and scripts match them, so a number never changes meaning.
enum class LinkError : int32_t {
  PortFailure = 0,  // "COM port error", and "Output buffer too small" from Send
  PortAlreadyOpen = 1,
  PortNotOpen = 2,
  InvalidPortNumber = 3,
  NoPortSelected = 4,
  ParametresError = 6,  // 5 has never been used
  Timeout = 7,
  ChecksumError = 8,
  ConfigurationError = 9,  // the text comes from the configuration store
};

class ILinkPort {
 public:
  enum class WriteResult { Ok, BufferTooSmall, Failed };
  virtual ~ILinkPort() = default;
  virtual bool IsOpen() const = 0;
  virtual int PortNumber() const = 0;
  // On Failed, `error` says why.
  virtual WriteResult Write(std::string_view bytes, std::string& error) = 0;
  // Closes the port and opens it again.
  virtual void Reopen() = 0;
};

class ILinkEvents {
 public:
  virtual ~ILinkEvents() = default;
  virtual bool HostConnected() const = 0;
  virtual void OnPacketStart() = 0;
  virtual void OnCommand(std::string_view command) = 0;
  virtual void OnValue(std::string_view name, std::string_view value) = 0;
  virtual void OnPacketEnd() = 0;
  virtual void OnError(LinkError id, std::string_view error) = 0;
  virtual void OnConfigureChange() = 0;
  // Every frame the receiver or the simulator hands over (in a mode that looks at frames), before
  // its checksum is checked; for monitors that show frames as they came.
  virtual void OnFrame(std::string_view /*frame*/) {}
  // A frame grew past the receive limit without its end string and was dropped whole (at least
  // `bytes` long); nothing of it reaches the host.
  virtual void OnFrameDropped(std::size_t /*bytes*/) {}
};

class ILogPane {
 public:
  virtual ~ILogPane() = default;
  virtual void Add(support::TEventLevel level, std::string_view sender, std::string_view description) = 0;
};

class ITimeoutTimer {
 public:
  virtual ~ITimeoutTimer() = default;
  virtual void SetInterval(int32_t milliseconds) = 0;
  virtual void Enable() = 0;
  virtual void Disable() = 0;
  virtual bool IsEnabled() const = 0;
};

struct SendResult {
  bool ok = true;
  std::string error;  // why the port refused, when !ok
};

class SerialLinkCore {
 public:
  // Receive buffer limit: far above any real frame. When a line sends this much without an end
  // string, the frame is dropped whole (up to its end string or the next start string), a warning
  // goes to the log pane and OnFrameDropped to the host.
  static constexpr std::size_t kMaxReceiveBuffer = 1 << 20;

  SerialLinkCore(ILinkPort& port, ILinkEvents& events, ILogPane& log, ITimeoutTimer& timer);

  // Applies a protocol's start and end strings and checksum flag; any other number becomes 1.
  void SetProtocol(int number);
  // As chosen by the user: a different number first gives the configuration change signal.
  void ChooseProtocol(int number);
  int Protocol() const { return protocol_; }
  std::string_view StartString() const { return start_; }
  std::string_view EndString() const { return end_; }

  void SetChecksum(bool on) { checksum_ = on; }
  bool Checksum() const { return checksum_; }
  void SetSeparator(char separator) { separator_ = separator; }
  char Separator() const { return separator_; }
  void SetTimeoutSeconds(int32_t seconds);
  int32_t TimeoutSeconds() const { return timeoutSeconds_; }
  void SetMode(LinkMode mode) { mode_ = mode; }
  LinkMode Mode() const { return mode_; }

  void SetShowInMessages(bool on) { showIn_ = on; }
  bool ShowInMessages() const { return showIn_; }
  void SetShowOutMessages(bool on) { showOut_ = on; }
  bool ShowOutMessages() const { return showOut_; }
  // Raw data can be switched only while one of the other two display switches is on.
  bool SetRawData(bool on);
  bool RawData() const { return raw_; }

  // Frames and transmits one command text (UTF-16, as it arrives from the host).
  SendResult Send(std::u16string_view command);
  // The characters of one "characters available" notification of the port.
  void ReceiveCharacters(std::string_view chunk);
  // One complete frame, from the receiver or from the simulator.
  void ProcessFrame(std::string_view frame);
  // The timeout timer fired.
  void OnTimeout();
  // The line closed: the frame being gathered can never end, so it goes and the timer stops.
  void ResetReceiver();
  void ReportError(LinkError id, std::string_view text);
  void ConfigurationChanged();

  std::string_view ReceiveBuffer() const { return buffer_; }

 private:
  enum class Direction { In, Out };
  bool EndsFrame(char last) const;  // does the receive buffer, whose last character is `last`, end a frame?
  void Display(std::string_view message, Direction direction);
  void PacketLine(std::string_view named, const char* plain);

  ILinkPort& port_;
  ILinkEvents& events_;
  ILogPane& log_;
  ITimeoutTimer& timer_;

  int protocol_ = 0;  // 0 until a configuration applies one
  std::string start_, end_;
  bool checksum_ = false;
  char separator_ = 0;
  int32_t timeoutSeconds_ = 0;
  LinkMode mode_ = LinkMode::Normal;
  bool showIn_ = true, showOut_ = true, raw_ = false;

  std::string buffer_;  // the frame being gathered
  std::string frame_;   // the frame being processed (swapped with buffer_, so neither reallocates)
  bool processing_ = false;
  bool discarding_ = false;  // the rest of a frame that grew past the limit
};

}  // namespace qor::serial
