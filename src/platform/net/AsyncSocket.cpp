#include "platform/net/AsyncSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

namespace qor::net {

namespace {

bool SetNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool Resolve(const std::string& host, in_addr& out) {
  if (::inet_pton(AF_INET, host.c_str(), &out) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
  out = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
  ::freeaddrinfo(result);
  return true;
}

}  // namespace

AsyncSocket::AsyncSocket() : alive_(std::make_shared<bool>(true)) {}

AsyncSocket::~AsyncSocket() {
  *alive_ = false;
  Close();
}

bool AsyncSocket::Create(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return lastError_ = errno, false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(port);
  if ((port != 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) || !SetNonBlocking(fd)) {
    lastError_ = errno;
    ::close(fd);
    return false;
  }
  Adopt(fd);
  return true;
}

void AsyncSocket::Adopt(int fd) {
  fd_ = fd;
  readNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
  writeNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Write);
  readNotifier_->setEnabled(false);
  writeNotifier_->setEnabled(false);
  std::weak_ptr<bool> alive = alive_;
  QObject::connect(readNotifier_, &QSocketNotifier::activated, [this, alive] {
    if (auto a = alive.lock(); a && *a) Readable();
  });
  QObject::connect(writeNotifier_, &QSocketNotifier::activated, [this, alive] {
    if (auto a = alive.lock(); a && *a) Writable();
  });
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
  if (fd < 0) return lastError_ = errno, false;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  into.Adopt(fd);
  return true;
}

int AsyncSocket::Connect(const std::string& host, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (!Resolve(host, addr.sin_addr)) return lastError_ = EHOSTUNREACH;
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
  if (readNotifier_) readNotifier_->setEnabled((events & (kRead | kAccept | kClose)) != 0);
  if (!connecting_) ArmWrite((events & kWrite) != 0);
}

void AsyncSocket::ArmWrite(bool on) {
  if (writeNotifier_) writeNotifier_->setEnabled(on);
}

void AsyncSocket::Readable() {
  if (listening_) {
    if (events_ & kAccept) OnAccept(0);
    return;
  }
  // Nothing to read on a readable socket means the peer has closed.
  if (Available() == 0) {
    char probe;
    ssize_t n = ::recv(fd_, &probe, 1, MSG_PEEK);
    if (n == 0 || (n < 0 && errno != EWOULDBLOCK && errno != EAGAIN)) {
      int err = n == 0 ? 0 : errno;
      readNotifier_->setEnabled(false);  // level-triggered: say it once
      if (events_ & kClose) OnClose(err);
      return;
    }
  }
  if (events_ & kRead) OnReceive(0);
}

void AsyncSocket::Writable() {
  ArmWrite(false);  // one notification per request, as the components expect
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
  for (QSocketNotifier** n : {&readNotifier_, &writeNotifier_}) {
    if (*n) {
      (*n)->setEnabled(false);
      QObject::disconnect(*n, nullptr, nullptr, nullptr);
      (*n)->deleteLater();  // it may be the one whose signal is running now
      *n = nullptr;
    }
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace qor::net
