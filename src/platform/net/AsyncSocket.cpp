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
#include <algorithm>
#include <cstring>

#include "platform/net/LocalAddress.h"

namespace qor::net {

// A TLS connection's state beside its socket: the stream, the records that could not be sent yet,
// the plain bytes read and not yet taken, and how it ended.
struct AsyncSocket::TlsState {
  TlsStream stream;
  std::string out;    // records waiting for room in the socket
  std::string plain;  // plain bytes ready for Receive
  bool peerClosed = false;  // the TCP connection or the TLS session ended from the other side
  bool sawBytes = false;    // anything came from the other end
  bool ownerWantsWrite = false;
  bool client;
  TlsRefusal refusal = TlsRefusal::None;
  std::string failure;
  TlsState(std::shared_ptr<const TlsContext> context, std::string station)
      : stream(context, std::move(station)), client(context->GetSide() == TlsContext::Side::Client) {}
};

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

void AsyncSocket::UseTls(std::shared_ptr<const TlsContext> context, std::string station) {
  // A server stream has nothing to say before the client's hello; a client's hello goes out when
  // the connection is made.
  tls_ = std::make_unique<TlsState>(std::move(context), std::move(station));
}

TlsRefusal AsyncSocket::TlsFailure() const { return tls_ ? tls_->refusal : TlsRefusal::None; }
std::string AsyncSocket::TlsFailureText() const { return tls_ ? tls_->failure : std::string(); }
std::string AsyncSocket::TlsPeerIdentity() const { return tls_ ? tls_->stream.PeerIdentity() : std::string(); }
bool AsyncSocket::TlsPeerHasIdentity(std::string_view name) const {
  return tls_ && tls_->stream.PeerHasIdentity(name);
}
bool AsyncSocket::TlsResumed() const { return tls_ && tls_->stream.Resumed(); }

bool AsyncSocket::FlushTls() {
  TlsState& t = *tls_;
  t.out += t.stream.ToSend();
  std::size_t sent = 0;
  while (sent < t.out.size() && fd_ >= 0) {
    ssize_t n = ::send(fd_, t.out.data() + sent, t.out.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EWOULDBLOCK || errno == EAGAIN) break;
      lastError_ = errno;
      t.out.clear();
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  t.out.erase(0, sent);
  // What is left goes on the writable notification.
  notifiers_.EnableWrite(!t.out.empty() || t.ownerWantsWrite || connecting_);
  return true;
}

void AsyncSocket::FailTls(TlsRefusal refusal, const std::string& text) {
  TlsState& t = *tls_;
  if (t.refusal == TlsRefusal::None) {
    t.refusal = refusal;
    t.failure = text;
  }
  // The alert that says why goes out if it can, then the connection closes.
  t.out += t.stream.ToSend();
  if (fd_ >= 0 && !t.out.empty()) (void)::send(fd_, t.out.data(), t.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  t.out.clear();
  t.plain.clear();
  notifiers_.Close();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  lastError_ = kTlsFailed;
  if (events_ & kClose) OnClose(kTlsFailed);  // may delete this object
}

void AsyncSocket::ReadableTls() {
  TlsState& t = *tls_;
  // At most this much per notification: the socket stays readable for the rest, and one peer
  // cannot make the process read without end.
  char buffer[16384];
  std::size_t taken = 0;
  while (taken < 4 * sizeof buffer && !t.peerClosed) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      t.sawBytes = true;
      t.stream.Received(buffer, static_cast<std::size_t>(n));
      taken += static_cast<std::size_t>(n);
      if (t.stream.Failed()) break;
      continue;
    }
    if (n < 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) break;
    if (n < 0) {
      // The connection itself failed (refused, reset): said as without TLS.
      const int err = lastError_ = errno;
      notifiers_.EnableRead(false);
      if (events_ & kClose) OnClose(err);
      return;
    }
    t.peerClosed = true;
  }
  if (t.stream.Failed()) return FailTls(t.stream.Refusal(), t.stream.Error());
  if (!FlushTls()) return FailTls(TlsRefusal::Failed, std::string("the connection broke: ") + std::strerror(lastError_));
  for (;;) {
    long n = t.stream.Read(buffer, sizeof buffer);
    if (n > 0) {
      t.plain.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) t.peerClosed = true;  // close_notify
    break;
  }
  if (t.stream.Failed()) return FailTls(t.stream.Refusal(), t.stream.Error());
  if (!t.stream.Established() && t.peerClosed && (t.sawBytes || t.client))
    return FailTls(t.sawBytes ? TlsRefusal::Failed : TlsRefusal::NotTls,
                   t.sawBytes ? "failed: the connection ended during the handshake"
                              : "not TLS: the other end closed without answering TLS");
  if (!t.plain.empty()) {
    if (events_ & kRead) OnReceive(0);
    return;
  }
  if (t.peerClosed) {
    notifiers_.EnableRead(false);  // say it once
    if (events_ & kClose) OnClose(0);
  }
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
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    if (tls_ && !FlushTls()) return lastError_;  // the client's hello
    return 0;
  }
  lastError_ = errno;
  if (errno == EINPROGRESS) {
    connecting_ = true;
    ArmWrite(true);
  }
  return lastError_;
}

long AsyncSocket::Send(const void* data, std::size_t length) {
  if (tls_) {
    // The stream takes it all; records the socket has no room for wait in the TLS state.
    if (tls_->stream.Write(data, length) < 0 || !FlushTls()) {
      lastError_ = lastError_ ? lastError_ : kTlsFailed;
      return -1;
    }
    return static_cast<long>(length);
  }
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
  if (tls_) {
    if (tls_->plain.empty()) {
      if (tls_->peerClosed) return 0;
      lastError_ = EWOULDBLOCK;
      return -1;
    }
    const std::size_t n = std::min(length, tls_->plain.size());
    std::memcpy(data, tls_->plain.data(), n);
    tls_->plain.erase(0, n);
    return static_cast<long>(n);
  }
  ssize_t n = ::recv(fd_, data, length, 0);
  if (n < 0) lastError_ = errno;
  return n;
}

long AsyncSocket::Available() const {
  if (tls_) return static_cast<long>(tls_->plain.size());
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
  if (tls_) {
    tls_->ownerWantsWrite = on;
    on = on || !tls_->out.empty();
  }
  notifiers_.EnableWrite(on);
}

void AsyncSocket::Readable() {
  if (listening_) {
    if (events_ & kAccept) OnAccept(0);
    return;
  }
  if (tls_) return ReadableTls();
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
  const bool ownerAsked = !tls_ || tls_->ownerWantsWrite;
  ArmWrite(false);  // one notification per request, as the components expect
  if (lookup_) return;  // still resolving: the connect has not started
  if (connecting_) {
    connecting_ = false;
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (tls_ && err == 0 && !FlushTls()) err = lastError_;  // the client's hello
    if (events_ & kConnect) OnConnect(err);
    return;
  }
  if (tls_) {
    // Records waiting go first; the owner hears of room only when they are all out.
    if (!FlushTls()) return FailTls(TlsRefusal::Failed, std::string("the connection broke: ") + std::strerror(lastError_));
    if (!tls_->out.empty()) {
      tls_->ownerWantsWrite = ownerAsked;  // its notification waits until they are out
      return;
    }
    if (!ownerAsked) return;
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
