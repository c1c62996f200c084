// The messenger's wire protocol on sockets: one connection per message, the zero-terminated
// "from:command" text, one acknowledgement byte 0x0A, a listener with numbered connections, and a
// sender per message with its time-out.
//
// Who owns what, and when each object dies:
// - The control owns its listener (one or none). Restarting the listener or destroying the control
//   deletes it, and with it every connection it holds.
// - The listener owns its receiving connections, in a map by number. A connection never deletes
//   itself: it asks the listener to remove it (message delivered, peer gone, read error, idle past
//   the limit, message too long or over the listener's receive budget), and the listener deletes it
//   at once, possibly from inside the connection's own notification. The listener also closes
//   connections by its own rules (idle, stalled, one peer over its share, descriptors running out)
//   and tells its owner each time, so nothing is closed without a word.
// - Every listener of the process is in one list (the thread's), so that a listener out of
//   descriptors can close the oldest connection of any of them.
// - A sender owns itself. The control's pump creates it and keeps a pointer in its list of senders
//   in flight only to detach them; the sender deletes itself when its connection ends
//   (acknowledged, failed or timed out), reporting its outcome first unless it was detached. A
//   detached sender (its control is gone) reports nothing and keeps its library loaded until then.
// - A sender's timer belongs to the sender.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "messenger/ReceiveAccumulator.h"
#include "messenger/Refusal.h"
#include "platform/com/Unknown.h"
#include "platform/net/AsyncSocket.h"

class QTimer;

namespace qor::messenger {

class CListeningSocket;
class CSenderSocket;

// Why a message was not delivered (its sender's outcome).
enum class SendFailure {
  None,
  BadAddress,      // not computer:port, or no descriptor for a socket
  Refused,         // the station refused the connection (nothing listens there)
  Unreachable,     // no route, the name does not resolve, another connect error
  ConnectTimeout,  // the time-out ended before the connection was made
  NoAck,           // sent, and the time-out ended without the acknowledgement
  ClosedNoAck,     // the station closed the connection without acknowledging
  WriteFailed,     // the connection broke while the message was written
  Dropped,         // an earlier message to the same station failed, and this one with it
  Tls,             // TLS refused or failed (the station's certificate, ours, or files that cannot be used)
};
const char* SendFailureText(SendFailure failure);

// What the sockets need of their control. The control implements it privately: hosts never call it.
class IMessengerOwner {
 public:
  virtual ~IMessengerOwner() = default;
  // At most once per sender; the control forgets the sender and does not delete it. `failure` says
  // why a message was not acknowledged.
  virtual void ReportOutcome(CSenderSocket* sender, int32_t id, bool acknowledged, SendFailure failure) = 0;
  // `peer`: the address the connection really came from (host byte order); `identity`: its TLS
  // certificate's identity, empty without TLS.
  virtual void FireReceive(const std::string& from, const std::string& command, uint32_t peer,
                           const std::string& identity) = 0;
  virtual CListeningSocket* Listener() = 0;
  // Whether a connection from `peer` is taken; a refused one is closed at once and reported here.
  virtual bool AllowsPeer(uint32_t peer) = 0;
  virtual void PeerRefused(uint32_t peer) = 0;
  // Whether a connection AllowsPeer refused may still prove itself by its TLS certificate (the
  // allow-list names identities and the listener takes TLS only); and then, after its handshake and
  // before anything of it is delivered, whether its certificate is one the list takes.
  virtual bool MayProveIdentity() { return false; }
  virtual bool AllowsIdentity(const net::AsyncSocket& /*connection*/) { return false; }
  // A connection from `peer` (0 when not known) was closed by the listener's own rules.
  virtual void ConnectionShed(uint32_t /*peer*/, ShedReason /*reason*/) {}
  // TLS: the contexts for the listener's connections and for senders; null without TLS.
  virtual std::shared_ptr<const net::TlsContext> ServerTls() { return nullptr; }
  virtual std::shared_ptr<const net::TlsContext> ClientTls() { return nullptr; }
  // A connection from `peer` was refused by TLS (a plain peer, no or a wrong certificate); `why` is
  // the refusal in words.
  virtual void TlsRefused(uint32_t /*peer*/, const std::string& /*why*/) {}
};

// Limits that keep peers from holding the listener's resources: descriptors and memory.
struct ReceiveLimits {
  static constexpr int kDefaultIdleSeconds = 120;
  static constexpr int kDefaultStallSeconds = 10;
  static constexpr int kDefaultPeerConnections = 256;
  // A connection that delivers no byte for this long is closed without acknowledgement; 0: no limit.
  int idleSeconds = kDefaultIdleSeconds;
  // A message that has started and gets no byte for this long (at most the idle limit) is closed.
  int stallSeconds = kDefaultStallSeconds;
  // Connections one peer address may hold at once; more are closed as they come.
  int peerConnections = kDefaultPeerConnections;
  // What all connections of the listener may hold at once (ReceiveBudget; one peer half of it).
  std::size_t budgetBytes = ReceiveBudget::kDefaultLimit;
};

class CReceivingSocket final : public net::AsyncSocket {
 public:
  CReceivingSocket(IMessengerOwner& owner, uint16_t number, ReceiveBudget& budget, int64_t now)
      : owner_(owner), number_(number), message_(&budget), lastActivity_(now) {}
  uint16_t Number() const { return number_; }
  int64_t LastActivity() const { return lastActivity_; }
  bool Started() const { return message_.Started(); }
  bool Delivering() const { return state_ == State::Delivering; }
  // After Accept: the budget charges the peer the connection came from.
  void Accepted() { message_.SetPeer(PeerAddress()); }
  // Its address is not in the allow-list: it must show a certificate the list names before a byte
  // of it is taken.
  void MustProveIdentity() { identityPending_ = true; }

 protected:
  void OnReceive(int error) override;
  void OnClose(int error) override;

 private:
  // Receiving: gathering bytes. Delivering: the message is complete and its Receive event runs;
  // notifications are off, so a handler's nested event loop cannot deliver it again.
  enum class State { Receiving, Delivering };
  void CloseConnection();
  void Shed(ShedReason reason);
  void Deliver();

  IMessengerOwner& owner_;
  uint16_t number_;
  State state_ = State::Receiving;
  bool identityPending_ = false;
  ReceiveAccumulator message_;
  int64_t lastActivity_;  // steady clock, milliseconds
};

class CListeningSocket final : public net::AsyncSocket {
 public:
  CListeningSocket(IMessengerOwner& owner, const ReceiveLimits& limits);
  ~CListeningSocket() override;
  // Different for every listener ever made: tells a restarted listener from the old one.
  uint64_t Serial() const { return serial_; }
  // Binds `address` (host byte order; 0: all interfaces) on `port` and listens (the system's largest
  // backlog); false when either fails.
  bool Start(uint16_t port, uint32_t address = 0);
  void RemoveConnection(uint16_t number);
  // Removes a connection by the listener's own rules and tells the owner why.
  void ShedConnection(uint16_t number, ShedReason reason);
  // Removes a connection whose TLS failed and tells the owner why.
  void RefuseTls(uint16_t number, const std::string& why);
  std::size_t ConnectionCount() const { return connections_.size(); }
  const ReceiveBudget& Budget() const { return budget_; }
  void SetLimits(const ReceiveLimits& limits);
  // Out of descriptors: closes the connection of any listener of this process that has been silent
  // longest (never one being delivered); false when there is none.
  static bool CloseOldestConnection();

 protected:
  void OnAccept(int error) override;

 private:
  void CloseIdleConnections();

  IMessengerOwner& owner_;
  std::map<uint16_t, std::unique_ptr<CReceivingSocket>> connections_;
  std::map<uint32_t, int> perPeer_;  // connections held per peer address
  uint16_t lastNumber_ = 0;
  uint64_t serial_;
  ReceiveBudget budget_;
  int idleSeconds_;
  int stallSeconds_;
  int peerConnections_;
  QTimer* idleSweep_;  // owned; deleted with the listener
};

// The one-shot time-out of a sender.
class CSenderSocketTimerWnd {
 public:
  CSenderSocketTimerWnd(CSenderSocket& sender, int32_t seconds);
  ~CSenderSocketTimerWnd();

 private:
  QTimer* timer_;
};

class CSenderSocket final : public net::AsyncSocket {
 public:
  // Builds the message and starts connecting. A failure is reported (and the object deleted)
  // before this returns nullptr. Use Create, not new.
  static CSenderSocket* Create(IMessengerOwner& owner, const std::string& from, const std::string& queuedText,
                               int32_t id, int32_t timeoutSeconds);
  // The control is going: report nothing from now on; end with the connection.
  void Detach();
  // The host gave the message up: closed and deleted now, nothing reported.
  void Abandon();
  int32_t Id() const { return id_; }
  void OnTimer();

 protected:
  void OnConnect(int error) override;
  void OnSend(int error) override;
  void OnReceive(int error) override;
  void OnClose(int error) override;

 private:
  enum class State { Connecting, Writing, AwaitingAck, PeerClosed };
  SendFailure Failure(int error) const;

  // A sender outlives a destroyed control until its connection ends (detached), so it keeps its
  // library loaded like any object of it.
  CSenderSocket(IMessengerOwner& owner, int32_t id) : owner_(owner), id_(id) { ++com::ModuleCount::Objects(); }
  ~CSenderSocket() override { --com::ModuleCount::Objects(); }
  bool Start(const std::string& from, const std::string& queuedText, int32_t timeoutSeconds);
  void Connected(bool writeNow);
  // The end of every sender: the connection closes, the outcome is reported unless detached, and
  // the object is deleted.
  void Finish(bool acknowledged, SendFailure failure = SendFailure::None);

  IMessengerOwner& owner_;
  int32_t id_;
  State state_ = State::Connecting;
  bool detached_ = false;
  std::string buffer_;       // 15 spare bytes, then the wire message
  std::size_t sendPos_ = 0;  // start of the wire message in buffer_
  std::size_t sendLength_ = 0;
  std::size_t written_ = 0;
  std::unique_ptr<CSenderSocketTimerWnd> timer_;
  SendFailure startFailure_ = SendFailure::BadAddress;
};

}  // namespace qor::messenger
