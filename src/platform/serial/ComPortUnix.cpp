// The serial port over a terminal device: termios for the line settings, flock (and on real lines
// TIOCEXCL) for an exclusive open, the modem lines for receive flow, QSocketNotifier for the
// notifications.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <utility>

#include "platform/registry/Registry.h"
#include "platform/serial/ComPort.h"

namespace qor::platform {

namespace {

struct Rate {
  int32_t baud;
  speed_t speed;
};

constexpr std::array<Rate, 30> kRates = {{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

const Rate* RateOf(int32_t baud) {
  auto it = std::find_if(kRates.begin(), kRates.end(), [baud](const Rate& r) { return r.baud == baud; });
  return it == kRates.end() ? nullptr : &*it;
}

bool IsPseudoTerminal(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;  // the Unix 98 pseudo-terminal slaves
}

}  // namespace

bool ComPort::IsStandardBaud(int32_t baud) {
  return RateOf(baud) != nullptr;
}

ComPort::ComPort() : alive_(std::make_shared<bool>(true)) {}

ComPort::~ComPort() {
  *alive_ = false;
  Close();
}

bool ComPort::SetBaud(int32_t baud) {
  if (!IsStandardBaud(baud)) return false;
  baud_ = baud;
  return !IsOpen() || ApplySettings();
}

bool ComPort::SetDataBits(int bits) {
  if (bits < 5 || bits > 8) return false;
  dataBits_ = bits;
  return !IsOpen() || ApplySettings();
}

bool ComPort::SetParity(Parity parity) {
  parity_ = parity;
  return !IsOpen() || ApplySettings();
}

bool ComPort::SetStopBits(int bits) {
  if (bits != 1 && bits != 2) return false;
  stopBits_ = bits;
  return !IsOpen() || ApplySettings();
}

bool ComPort::Fail(const std::string& what, int error) {
  lastErrno_ = error;
  lastError_ = device_ + ": " + what + ": " + std::strerror(error);
  return false;
}

bool ComPort::ApplySettings() {
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return Fail("cannot read the line settings", errno);
  // Raw bytes both ways: no echo, no line editing, no translation of CR or NL, no signals.
  ::cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;  // no waiting for carrier; the receiver on
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= kSizes[dataBits_ - 5];
  switch (parity_) {
    case Parity::None:
      break;
    case Parity::Odd:
      t.c_cflag |= PARENB | PARODD;
      break;
    case Parity::Even:
      t.c_cflag |= PARENB;
      break;
    case Parity::Mark:
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case Parity::Space:
      t.c_cflag |= PARENB | CMSPAR;
      break;
  }
  if (stopBits_ == 2) t.c_cflag |= CSTOPB;
  t.c_iflag &= ~IXANY;
  t.c_iflag |= IXON | IXOFF;
  // One byte satisfies a read, and with O_NONBLOCK an empty line answers EAGAIN, so a read of 0
  // bytes only ever means the line hung up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  const speed_t speed = RateOf(baud_)->speed;
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
    // A pseudo-terminal has no wire: its driver keeps eight bits and no parity whatever it is told,
    // and the C library reports that as EINVAL. Everything else it takes.
    const int error = errno;
    if (!(error == EINVAL && IsPseudoTerminal(fd_))) return Fail("cannot apply the line settings", error);
  }
  lastError_.clear();
  return true;
}

ComPort::OpenResult ComPort::Open() {
  if (IsOpen()) {
    lastError_ = device_ + " is open already";
    return OpenResult::AlreadyOpen;
  }
  if (portNumber_ < 1 && devicePath_.empty()) {
    device_.clear();
    lastError_ = "no port selected";
    return OpenResult::NoPortSelected;
  }
  try {
    device_ = devicePath_.empty() ? DevicePath(portNumber_) : devicePath_;
  } catch (const registry::RegistryError& e) {
    device_.clear();
    lastError_ = e.what();
    return OpenResult::Other;
  }
  const int fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    Fail("cannot open", error);
    switch (error) {
      case ENOENT:
      case ENXIO:
      case ENODEV:
      case ENOTDIR:
        return OpenResult::BadPortNumber;
      case EBUSY:  // held with TIOCEXCL
        lastError_ = device_ + ": port in use by another program";
        return OpenResult::AlreadyOpen;
      case EIO:  // the device is there but its line is not (a pseudo-terminal whose far side closed)
        return OpenResult::NotOpen;
      default:
        return OpenResult::Other;
    }
  }
  auto refuse = [&](OpenResult result, const char* what, int error) {
    Fail(what, error);
    ::close(fd);
    return result;
  };
  if (!::isatty(fd)) return refuse(OpenResult::BadPortNumber, "is not a serial line", ENOTTY);
  // One owner per line: the lock holds against every opener that asks for it (this program's other
  // ports, root, pyserial and its kind), and the system takes it away with the process however the
  // process ends, so a relay started again after a crash finds its line free.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      lastErrno_ = error;
      lastError_ = device_ + ": port in use by another program";
      ::close(fd);
      return OpenResult::AlreadyOpen;
    }
    return refuse(OpenResult::Other, "cannot lock", error);
  }
  // TIOCEXCL also turns away programs that do not ask for the lock (other users' opens, not root's).
  // A real line drops it at its last close; a pseudo-terminal keeps it for as long as its other
  // side is open, so a holder killed there would leave the line refused to everyone after it.
  exclusive_ = !IsPseudoTerminal(fd);
  if (exclusive_) ::ioctl(fd, TIOCEXCL);
  fd_ = fd;
  if (!ApplySettings()) {
    const std::string reason = lastError_;
    const bool lineGone = lastErrno_ == EIO;
    Close();
    lastError_ = reason;
    return lineGone ? OpenResult::NotOpen : OpenResult::Other;
  }
  ++generation_;
  // A port opens with empty buffers: what the far side sent while nobody had the line open (the
  // driver may have kept it) is not news for whoever opens it now.
  ::tcflush(fd_, TCIFLUSH);
  in_.clear();
  inRead_ = 0;
  out_.clear();
  outWritten_ = 0;
  flowHeld_ = true;
  HoldReceiveFlow(false);  // DTR and RTS up: ready to receive
  notifiers_.Open(fd_, [this] { Readable(); }, [this] { Writable(); });
  notifiers_.EnableRead(true);
  return OpenResult::Ok;
}

void ComPort::Close() {
  notifiers_.Close();
  if (fd_ >= 0) {
    if (exclusive_) ::ioctl(fd_, TIOCNXCL);
    // The driver's own closing wait would hold the thread for half a minute on a line that cannot
    // send (held by XOFF): it waits here for a time of its own, in pauses of 1 ms, and what the
    // driver still holds then is dropped, so the close itself does not wait.
    const int pending = DriverPending();
    droppedAtClose_ = 0;
    if (pending > 0) {
      const std::chrono::milliseconds wait = CloseDrainWait(static_cast<std::size_t>(pending), baud_);
      for (std::chrono::milliseconds waited{0}; DriverPending() > 0 && waited < wait; waited += std::chrono::milliseconds(1))
        Pause(std::chrono::milliseconds(1));
      if (const int left = DriverPending(); left > 0) {
        droppedAtClose_ = static_cast<std::size_t>(left);
        ::tcflush(fd_, TCOFLUSH);
      }
    }
    ::close(fd_);
  }
  fd_ = -1;
  in_.clear();
  inRead_ = 0;
  out_.clear();
  outWritten_ = 0;
  flowHeld_ = false;
}

void ComPort::FlushInBuffer() {
  in_.clear();
  inRead_ = 0;
  if (!IsOpen()) return;
  ::tcflush(fd_, TCIFLUSH);
  Compact();
}

void ComPort::FlushOutBuffer() {
  out_.clear();
  outWritten_ = 0;
  if (!IsOpen()) return;
  // Only what the driver still holds: a pseudo-terminal holds nothing, and flushing it would throw
  // away what its far side has not read yet, which a real line would have carried.
  if (DriverPending() > 0) ::tcflush(fd_, TCOFLUSH);
  notifiers_.EnableWrite(false);
}

int ComPort::DriverPending() const {
  if (fd_ < 0) return 0;
  if (probe_.pending) return probe_.pending();
  int pending = 0;
  return ::ioctl(fd_, TIOCOUTQ, &pending) == 0 ? pending : 0;
}

void ComPort::Pause(std::chrono::milliseconds time) const {
  if (probe_.pause)
    probe_.pause(time);
  else
    std::this_thread::sleep_for(time);
}

void ComPort::Compact() {
  if (inRead_ == in_.size()) {
    in_.clear();
    inRead_ = 0;
  } else if (inRead_ >= kInSize / 2) {
    in_.erase(0, inRead_);
    inRead_ = 0;
  }
  if (flowHeld_ && IsOpen() && CharsAvailable() <= kBufferResume) {
    HoldReceiveFlow(false);
    notifiers_.EnableRead(true);
  }
}

void ComPort::HoldReceiveFlow(bool hold) {
  if (flowHeld_ == hold) return;
  flowHeld_ = hold;
  // Lines without modem signals (pseudo-terminals) refuse this; their flow is the kernel's.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd_, hold ? TIOCMBIC : TIOCMBIS, &lines);
}

void ComPort::Readable() {
  if (!IsOpen()) return;
  const std::size_t room = kInSize - CharsAvailable();
  if (room == 0) {
    notifiers_.EnableRead(false);  // level-triggered: wait until the buffer is taken from
    return;
  }
  char chunk[kInSize];
  const ssize_t n = ::read(fd_, chunk, room);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;  // a notification that went stale
  if (n <= 0) {
    // A hung-up terminal reads as end of file, a pseudo-terminal without its far side as EIO.
    LineGone(n == 0 ? device_ + ": the line hung up" : device_ + ": " + std::strerror(errno));
    return;
  }
  in_.append(chunk, static_cast<std::size_t>(n));
  if (CharsAvailable() >= kBufferFull) HoldReceiveFlow(true);
  if (CharsAvailable() >= kInSize) notifiers_.EnableRead(false);
  if (onCharsAvailable) onCharsAvailable(CharsAvailable());  // may close or delete the port
}

ComPort::WriteResult ComPort::Write(std::string_view bytes) {
  if (!IsOpen()) {
    lastError_ = "the port is not open";
    return WriteResult::Failed;
  }
  if (OutBufferUsed() + bytes.size() > kOutSize) {
    lastError_ = device_ + ": the output buffer is too small for " + std::to_string(bytes.size()) + " bytes";
    return WriteResult::BufferTooSmall;
  }
  if (outWritten_ > 0 && outWritten_ == out_.size()) {
    out_.clear();
    outWritten_ = 0;
  }
  out_.append(bytes);
  if (!Drain()) {
    // The line is reported gone from the event loop, after the writer has heard of its failure
    // (its handler may delete this port), unless the port was closed or opened again meanwhile.
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, [this, alive, generation = generation_, reason = lastError_] {
      if (auto a = alive.lock(); a && *a && IsOpen() && generation_ == generation) LineGone(reason);
    });
    return WriteResult::Failed;
  }
  return WriteResult::Ok;
}

bool ComPort::Drain() {
  while (OutBufferUsed() > 0) {
    const ssize_t n = ::write(fd_, out_.data() + outWritten_, OutBufferUsed());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) return Fail("cannot write", n < 0 ? errno : EIO);
    outWritten_ += static_cast<std::size_t>(n);
  }
  if (OutBufferUsed() == 0) {
    out_.clear();
    outWritten_ = 0;
  }
  notifiers_.EnableWrite(OutBufferUsed() > 0);
  return true;
}

void ComPort::Writable() {
  if (!IsOpen()) return;
  if (!Drain()) LineGone(lastError_);
}

void ComPort::LineGone(const std::string& reason) {
  Close();
  lastError_ = reason;
  if (onLineGone) onLineGone(reason);  // may delete the port
}

}  // namespace qor::platform
