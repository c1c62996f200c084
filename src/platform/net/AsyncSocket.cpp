#include "platform/net/AsyncSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QHostInfo>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "platform/net/LocalAddress.h"

namespace qor::net {

namespace {

bool SetNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

AsyncSocket::AsyncSocket() : alive_(std::make_shared<bool>(true)) {}

AsyncSocket::~AsyncSocket() {
  *alive_ = false;
  Close();
}

bool AsyncSocket::Create(uint16_t port, uint32_t address) {
  int fd = OpenBoundSocket(SOCK_STREAM, address, port);
  if (fd < 0 || !SetNonBlocking(fd)) {
    lastError_ = errno;
    if (fd >= 0) ::close(fd);
    return false;
  }
  Adopt(fd);
  return true;
}

void AsyncSocket::Adopt(int fd) {
  fd_ = fd;
  notifiers_.Open(fd, [this] { Readable(); }, [this] { Writable(); });
}

bool AsyncSocket::Listen(int backlog) {
  if (::listen(fd_, backlog) != 0) return lastError_ = errno, false;
  listening_ = true;
  return true;
}

bool AsyncSocket::Accept(AsyncSocket& into) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;  // 16 bytes
  int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    lastError_ = errno;
    return false;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  into.Adopt(fd);
  into.peer_ = ntohl(peer.sin_addr.s_addr);
  return true;
}

void AsyncSocket::PauseAccepting() {
  if (!notifiers_.IsOpen()) return;
  // The connection stays pending and the socket readable: without a pause the notifier would fire
  // again at once, for as long as nothing can be accepted.
  notifiers_.EnableRead(false);
  std::weak_ptr<bool> alive = alive_;
  QTimer::singleShot(kAcceptPauseMs, [this, alive] {
    if (auto a = alive.lock(); a && *a && notifiers_.IsOpen()) AsyncSelect(events_);
  });
}

namespace {

// One descriptor held back for the moment the process has no other: a listener takes a pending
// connection on it and closes it, as servers do, rather than leave the peer waiting.
int& ReserveDescriptor() {
  static int fd = -1;
  return fd;
}

}  // namespace

void AsyncSocket::KeepReserveDescriptor() {
  int& reserve = ReserveDescriptor();
  if (reserve < 0) reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

bool AsyncSocket::RefusePending() {
  int& reserve = ReserveDescriptor();
  if (reserve >= 0) ::close(reserve);
  reserve = -1;
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) ::close(fd);
  KeepReserveDescriptor();
  return fd >= 0;
}

int AsyncSocket::Connect(const std::string& host, uint16_t port) {
  in_addr address{};
  if (::inet_pton(AF_INET, host.c_str(), &address) == 1) return ConnectTo(address.s_addr, port);
  // A slow name must not hold up the thread, and with it every other socket of the program.
  lookup_ = std::make_unique<QObject>();
  connecting_ = true;
  ArmRead();
  ArmWrite(false);
  QHostInfo::lookupHost(QString::fromLatin1(host.data(), static_cast<qsizetype>(host.size())), lookup_.get(),
                        [this, port](const QHostInfo& info) {
                          for (const QHostAddress& a : info.addresses()) {
                            bool ok = false;
                            quint32 ipv4 = a.toIPv4Address(&ok);
                            if (ok) return Resolved(htonl(ipv4), true, port);
                          }
                          Resolved(0, false, port);
                        });
  return lastError_ = EINPROGRESS;
}

void AsyncSocket::Resolved(uint32_t address, bool found, uint16_t port) {
  lookup_.release()->deleteLater();  // its answer is being delivered now
  connecting_ = false;
  int rc = found ? ConnectTo(address, port) : (lastError_ = EHOSTUNREACH);
  ArmRead();
  if (rc != EINPROGRESS && (events_ & kConnect)) OnConnect(rc);  // may delete this object
}

int AsyncSocket::ConnectTo(uint32_t address, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = address;
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return 0;
  lastError_ = errno;
  if (errno == EINPROGRESS) {
    connecting_ = true;
    ArmWrite(true);
  }
  return lastError_;
}

long AsyncSocket::Send(const void* data, std::size_t length) {
  ssize_t n = ::send(fd_, data, length, MSG_NOSIGNAL);
  if (n < 0) {
    lastError_ = errno;
    if (errno == EWOULDBLOCK || errno == EAGAIN) {
      lastError_ = EWOULDBLOCK;
      ArmWrite(true);  // a writable notification follows when there is room again
    }
    return -1;
  }
  return n;
}

long AsyncSocket::Receive(void* data, std::size_t length) {
  ssize_t n = ::recv(fd_, data, length, 0);
  if (n < 0) lastError_ = errno;
  return n;
}

long AsyncSocket::Available() const {
  int n = 0;
  if (::ioctl(fd_, FIONREAD, &n) != 0) return -1;
  return n;
}

std::string AsyncSocket::LocalAddress() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
  char buf[INET_ADDRSTRLEN] = {};
  return ::inet_ntop(AF_INET, &addr.sin_addr, buf, sizeof buf) ? std::string(buf) : std::string();
}

uint16_t AsyncSocket::LocalPort() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

void AsyncSocket::AsyncSelect(unsigned events) {
  events_ = events;
  ArmRead();
  if (!connecting_) ArmWrite((events & kWrite) != 0);
}

void AsyncSocket::ArmRead() {
  // A socket that has not started to connect polls as hung up: nothing to hear before the connect.
  notifiers_.EnableRead((events_ & (kRead | kAccept | kClose)) != 0 && !lookup_);
}

void AsyncSocket::ArmWrite(bool on) {
  notifiers_.EnableWrite(on);
}

void AsyncSocket::Readable() {
  if (listening_) {
    if (events_ & kAccept) OnAccept(0);
    return;
  }
  // Nothing to read on a readable socket means the peer has closed, or the notification is stale
  // (it was queued before the socket's state changed): only data is reported as data.
  if (Available() == 0) {
    char probe;
    ssize_t n = ::recv(fd_, &probe, 1, MSG_PEEK);
    if (n == 0 || (n < 0 && errno != EWOULDBLOCK && errno != EAGAIN)) {
      int err = n == 0 ? 0 : errno;
      notifiers_.EnableRead(false);  // level-triggered: say it once
      if (events_ & kClose) OnClose(err);
      return;
    }
    if (n < 0) return;
  }
  if (events_ & kRead) OnReceive(0);
}

void AsyncSocket::Writable() {
  ArmWrite(false);  // one notification per request, as the components expect
  if (lookup_) return;  // still resolving: the connect has not started
  if (connecting_) {
    connecting_ = false;
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (events_ & kConnect) OnConnect(err);
    return;
  }
  if (events_ & kWrite) OnSend(0);
}

void AsyncSocket::Close() {
  lookup_.reset();  // a name still being resolved is forgotten
  connecting_ = false;
  notifiers_.Close();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace qor::net
