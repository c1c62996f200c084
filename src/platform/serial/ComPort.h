// The serial port: a terminal line opened by port number, its line settings, flow control, its
// input and output buffers, reads and writes, and notifications that arrive on the Qt event loop of
// the thread that opened it.
//
// Port numbers: COM<N> is the device named by the default value of the registry key
// HKEY_LOCAL_MACHINE\Hardware\SerialPorts\COM<N> (a machine key), else /dev/ttyS<N-1>.
//
// Buffers and flow control, as near as Linux lets a program come:
// - The input buffer holds kInSize bytes read from the line and not yet taken. Receive flow control
//   is done here on DTR and RTS: both drop when the buffer holds kBufferFull bytes and rise again
//   when it has fallen to kBufferResume. A full buffer stops reading; the kernel's own buffer then
//   fills and, with XOFF on, the kernel sends XOFF. (termios has no DTR flow control, and its
//   CRTSCTS would also hold every write until the far side raises CTS, which a three-wire cable
//   never does.)
// - XON/XOFF in both directions is the kernel's (IXON, IXOFF): those two characters never reach
//   the reader, and the kernel's thresholds are its own, not ours.
// - The output buffer holds what the kernel has not taken yet, up to kOutSize bytes; a write that
//   does not fit is refused whole as BufferTooSmall, and the rest drains as the line takes it.
//
// Ownership: the port owns its descriptor and its notifiers. A handler may close or delete the port
// from inside its own notification.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/io/DescriptorNotifiers.h"
#include "platform/serial/Parity.h"


namespace qor::platform {

class ComPort {
 public:
  enum class OpenResult { Ok, AlreadyOpen, NotOpen, BadPortNumber, NoPortSelected, Other };
  enum class WriteResult { Ok, BufferTooSmall, Failed };

  static constexpr std::size_t kInSize = 8192;
  static constexpr std::size_t kOutSize = 64000;
  static constexpr std::size_t kBufferFull = 7000;
  static constexpr std::size_t kBufferResume = 409;
  static constexpr int32_t kDefaultBaud = 9600;
  // The longest a close waits for the driver to send what it holds.
  static constexpr std::chrono::milliseconds kCloseDrainLimit{500};

  ComPort();
  ~ComPort();
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;

  // The registry key that maps a port number to a device.
  static std::string MappingKey(int portNumber);
  // The device a port number names (the registry's mapping, else /dev/ttyS<N-1>); empty for a
  // number below 1. Throws registry::RegistryError when the registry cannot be read.
  static std::string DevicePath(int portNumber);
  // The rates a line can be set to: the termios rates from 50 to 4,000,000.
  static bool IsStandardBaud(int32_t baud);

  // Takes effect at the next open.
  void SetPortNumber(int number) { portNumber_ = number; }
  int PortNumber() const { return portNumber_; }
  // A device to open instead of the port number's (a monitor given a path); empty: by number.
  void SetDevice(std::string path) { devicePath_ = std::move(path); }

  // Each refuses a value the line cannot take and, when the port is open, applies it at once (false
  // when the driver refuses it; the setting is kept for the next open all the same).
  bool SetBaud(int32_t baud);
  bool SetDataBits(int bits);  // 5 to 8
  bool SetParity(Parity parity);
  bool SetStopBits(int bits);  // 1 or 2
  int32_t Baud() const { return baud_; }
  int DataBits() const { return dataBits_; }
  Parity GetParity() const { return parity_; }
  int StopBits() const { return stopBits_; }

  // Opens the device of the port number exclusively with the settings above. On failure
  // LastError() says why.
  OpenResult Open();
  // Waits for the driver to send what it holds (CloseDrainWait), drops what is left then, and closes.
  void Close();
  // How long a close waits for `pending` bytes at `baud`: twice the time they take plus 100 ms, as a
  // driver does, but never more than kCloseDrainLimit. A line held by XOFF (or a modem that never
  // raises its signals) takes nothing, and an uncapped wait would hold the caller's thread for
  // seconds to a minute (9 s for 4 KiB at 9600 baud).
  static std::chrono::milliseconds CloseDrainWait(std::size_t pending, int32_t baud);
  // What the last close dropped because the line had not sent it in time (0: everything went).
  std::size_t DroppedAtClose() const { return droppedAtClose_; }
  // For tests: stand-ins for the driver's count of bytes not yet sent (a pseudo-terminal's driver
  // never holds any) and for the 1 ms pause between looks at it while closing.
  struct DriverProbe {
    std::function<int()> pending;
    std::function<void(std::chrono::milliseconds)> pause;
  };
  void SetDriverProbeForTesting(DriverProbe probe) { probe_ = std::move(probe); }
  bool IsOpen() const { return fd_ >= 0; }
  // The device opened last, and the reason of the last failure.
  const std::string& Device() const { return device_; }
  const std::string& LastError() const { return lastError_; }
  // The descriptor while open, for reading the line's settings back; -1 when closed.
  int Descriptor() const { return fd_; }

  // Discard what waits in either direction, in our buffers and in the kernel's.
  void FlushInBuffer();
  void FlushOutBuffer();

  std::size_t CharsAvailable() const { return in_.size() - inRead_; }
  // Takes up to `most` characters from the input buffer; how many it took.
  std::size_t Read(char* into, std::size_t most);
  bool GetChar(char& c) { return Read(&c, 1) == 1; }
  // Hands the bytes to the line, keeping in the output buffer what the kernel does not take now.
  // On Failed, LastError() says why.
  WriteResult Write(std::string_view bytes);
  std::size_t OutBufferUsed() const { return out_.size() - outWritten_; }
  // Hands the kernel what it takes now of the output buffer, as the event loop otherwise does when
  // the line has room; for a caller that blocks the loop. False when the line failed.
  bool Transmit() { return !IsOpen() || Drain(); }
  // Whether receive flow is held (DTR and RTS dropped) because the input buffer is full.
  bool ReceiveFlowHeld() const { return flowHeld_; }

  // Characters are waiting in the input buffer (the count of them). Raised after each read from the
  // line, on the thread that opened the port.
  std::function<void(std::size_t count)> onCharsAvailable;
  // The line went away while open (a USB adapter unplugged, a pseudo-terminal whose far side
  // closed): raised once, after the port has closed itself, so the device can come back under its
  // name.
  std::function<void(const std::string& reason)> onLineGone;

 private:
  bool ApplySettings();
  int DriverPending() const;  // bytes the driver holds that have not left yet
  void Pause(std::chrono::milliseconds time) const;
  void Readable();
  void Writable();
  bool Drain();  // false when the line failed
  void Compact();
  void HoldReceiveFlow(bool hold);
  void LineGone(const std::string& reason);
  bool Fail(const std::string& what, int error);

  int portNumber_ = 0;
  int32_t baud_ = kDefaultBaud;
  int dataBits_ = 8;
  Parity parity_ = Parity::None;
  int stopBits_ = 1;

  int fd_ = -1;
  bool exclusive_ = false;  // TIOCEXCL set on fd_ (a real line, not a pseudo-terminal)
  std::string devicePath_;
  std::string device_;
  std::string lastError_;
  int lastErrno_ = 0;
  uint64_t generation_ = 0;  // counts opens
  std::string in_;  // the input buffer: unread bytes from inRead_ on
  std::size_t inRead_ = 0;
  std::string out_;  // the output buffer: unwritten bytes from outWritten_ on
  std::size_t outWritten_ = 0;
  bool flowHeld_ = false;
  std::size_t droppedAtClose_ = 0;
  DriverProbe probe_;
  io::DescriptorNotifiers notifiers_;
  // Shared with the report of a vanished line, so a port deleted meanwhile is noticed.
  std::shared_ptr<bool> alive_;
};

}  // namespace qor::platform
