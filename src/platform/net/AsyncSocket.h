// Non-blocking IPv4 TCP sockets whose notifications (accept, connect complete, readable, writable,
// closed) arrive on the owning thread's Qt event loop, in the manner the components were written
// for: a handler may delete the socket object from inside its own notification.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/io/DescriptorNotifiers.h"
#include "platform/net/Tls.h"

class QObject;

namespace qor::net {

class AsyncSocket {
 public:
  enum Event : unsigned { kRead = 1, kWrite = 2, kOob = 4, kAccept = 8, kConnect = 16, kClose = 32, kAll = 0x3F };

  AsyncSocket();
  virtual ~AsyncSocket();
  AsyncSocket(const AsyncSocket&) = delete;
  AsyncSocket& operator=(const AsyncSocket&) = delete;

  // A stream socket bound to `port` (0: any port) on `address` (host byte order; INADDR_ANY, 0: all
  // local interfaces). False with errno kept.
  bool Create(uint16_t port = 0, uint32_t address = 0);
  bool Listen(int backlog);
  // Accepts a pending connection into `into` (which must not be created yet). False with
  // LastError() when none could be taken (EMFILE, ENFILE when descriptors run out): the caller makes
  // room, refuses the pending connection or pauses.
  bool Accept(AsyncSocket& into);
  // Accept notifications pause for kAcceptPauseMs, so that a listening socket that stays readable
  // does not spin while nothing can be accepted; the connection waits in the backlog.
  void PauseAccepting();
  static constexpr int kAcceptPauseMs = 250;
  // Out of descriptors: takes the pending connection on the process's reserved descriptor and closes
  // it at once (the peer sees it closed instead of waiting), then reserves one again. False when
  // even that fails.
  bool RefusePending();
  // Makes sure the process holds its one reserved descriptor (listeners call it when they start).
  static void KeepReserveDescriptor();
  // Starts connecting. A dotted address is used as it is; another text is resolved by name in the
  // background, and a name that does not resolve comes as OnConnect(EHOSTUNREACH). Returns 0 when
  // connected at once, EINPROGRESS when the outcome comes later as OnConnect, or the error.
  int Connect(const std::string& host, uint16_t port);
  // Bytes written, or -1 with LastError() (EWOULDBLOCK: wait for OnSend).
  long Send(const void* data, std::size_t length);
  long Receive(void* data, std::size_t length);
  // Bytes waiting to be read, or -1.
  long Available() const;
  // Dotted address of the local end of a connection, empty when unknown.
  std::string LocalAddress() const;
  // The address a connection came from, as accept saw it (host byte order; 0 for a socket not made
  // by Accept).
  uint32_t PeerAddress() const { return peer_; }
  uint16_t LocalPort() const;
  // Asks for notifications; a request that includes kWrite on a connected socket yields one OnSend.
  void AsyncSelect(unsigned events = kAll);
  // Drops a writable notification that was asked for but is no longer needed.
  void StopWritableNotifications() { ArmWrite(false); }
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int LastError() const { return lastError_; }

  // TLS on this connection (opt-in): before Connect for a client (`station` is "host:port" as
  // connected to; the station's certificate must name that host), on the socket Accept filled for a
  // server. From then on Send, Receive and Available speak plain bytes; OnReceive comes only when
  // plain bytes may be ready; OnConnect still means the TCP connection is made (what is sent before
  // the handshake is done waits inside TLS). A TLS failure closes the socket and comes as
  // OnClose(kTlsFailed), its reason in TlsFailure() and TlsFailureText(). A socket without TLS
  // allocates nothing for it and makes no TLS call.
  void UseTls(std::shared_ptr<const TlsContext> context, std::string station = {});
  bool UsesTls() const { return tls_ != nullptr; }
  static constexpr int kTlsFailed = EPROTO;
  TlsRefusal TlsFailure() const;
  std::string TlsFailureText() const;
  // Once the handshake is done: the other end's certificate identity (TlsStream::PeerIdentity), and
  // whether this client resumed a kept session.
  std::string TlsPeerIdentity() const;
  bool TlsPeerHasIdentity(std::string_view name) const;
  bool TlsResumed() const;

 protected:
  virtual void OnAccept(int /*error*/) {}
  virtual void OnConnect(int /*error*/) {}
  virtual void OnReceive(int /*error*/) {}
  virtual void OnSend(int /*error*/) {}
  virtual void OnClose(int /*error*/) {}

 private:
  void Adopt(int fd);
  int ConnectTo(uint32_t address, uint16_t port);  // network byte order
  void Resolved(uint32_t address, bool found, uint16_t port);
  void ArmWrite(bool on);
  void ArmRead();
  void Readable();
  void Writable();
  struct TlsState;
  void ReadableTls();
  bool FlushTls();  // false when the connection broke (lastError_ says why)
  void FailTls(TlsRefusal refusal, const std::string& text);

  int fd_ = -1;
  int lastError_ = 0;
  uint32_t peer_ = 0;
  unsigned events_ = 0;
  bool listening_ = false;
  bool connecting_ = false;
  io::DescriptorNotifiers notifiers_;
  std::unique_ptr<QObject> lookup_;  // while a name is being resolved: deleting it drops the answer
  // Shared with the accept pause's timer, so a socket deleted meanwhile is noticed.
  std::shared_ptr<bool> alive_;
  std::unique_ptr<TlsState> tls_;  // only with UseTls
};

}  // namespace qor::net
