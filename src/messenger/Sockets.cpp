#include "messenger/Sockets.h"

#include <sys/socket.h>

#include <climits>
#include <vector>

#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "messenger/Address.h"

namespace qor::messenger {

namespace {

int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Every listener of this thread (the program's one event loop), for making room when descriptors
// run out. In the static TLS block (initial-exec), not one made when a thread first asks: this
// library is loaded with dlopen, and LeakSanitizer's walk over such dynamically made blocks crashes
// at exit on some glibc versions, failing the program's exit.
std::vector<CListeningSocket*>& Listeners() {
  static thread_local std::vector<CListeningSocket*> all __attribute__((tls_model("initial-exec")));
  return all;
}

}  // namespace

const char* SendFailureText(SendFailure failure) {
  switch (failure) {
    case SendFailure::None: return "";
    case SendFailure::BadAddress: return "no usable address or socket";
    case SendFailure::Refused: return "refused";
    case SendFailure::Unreachable: return "not reachable";
    case SendFailure::ConnectTimeout: return "timed out connecting";
    case SendFailure::NoAck: return "no acknowledgement within the time-out";
    case SendFailure::ClosedNoAck: return "closed without acknowledgement";
    case SendFailure::WriteFailed: return "the connection broke while sending";
    case SendFailure::Dropped: return "an earlier text to it failed";
    case SendFailure::Tls: return "TLS refused";
  }
  return "?";
}

// ---- receiving ----

void CReceivingSocket::OnReceive(int error) {
  if (error) return CloseConnection();
  long waiting = Available();
  if (waiting <= 0) return CloseConnection();
  std::string bytes(static_cast<std::size_t>(waiting), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    long n = Receive(bytes.data() + got, bytes.size() - got);
    if (n <= 0) return CloseConnection();  // a read failure drops what this notification brought
    got += static_cast<std::size_t>(n);
  }
  lastActivity_ = SteadyMs();
  // Plain bytes over TLS: the handshake is done, the certificate known, and nothing is taken yet.
  if (identityPending_) {
    if (!owner_.AllowsIdentity(*this)) {
      if (CListeningSocket* listener = owner_.Listener())
        listener->RefuseTls(number_, NotAllowedWhy(TlsPeerIdentity()));
      return;
    }
    identityPending_ = false;
  }
  // A TLS client on a listener without TLS would wait for its answer until the stall limit; its
  // hello (a handshake record of TLS 1.0 to 1.3) is no messenger text, so it is told at once.
  if (!UsesTls() && !message_.Started() && bytes.size() >= 3 && bytes[0] == 0x16 && bytes[1] == 0x03 &&
      static_cast<unsigned char>(bytes[2]) <= 0x04)
    return Shed(ShedReason::TlsOnPlain);
  switch (message_.Append(bytes)) {
    case ReceiveAccumulator::State::NeedMore:
      return;
    case ReceiveAccumulator::State::Complete:
      return Deliver();
    case ReceiveAccumulator::State::Delivered:
      return;  // cannot happen while receiving; never a second delivery
    case ReceiveAccumulator::State::TooLong:
      return Shed(ShedReason::TooLong);  // no acknowledgement, nothing delivered
    case ReceiveAccumulator::State::OverBudget:
      return Shed(ShedReason::OverBudget);
  }
}

void CReceivingSocket::Shed(ShedReason reason) {
  if (CListeningSocket* listener = owner_.Listener()) listener->ShedConnection(number_, reason);
}

void CReceivingSocket::Deliver() {
  state_ = State::Delivering;
  AsyncSelect(0);  // whatever else the peer sends is not read
  const char ack = 0x0A;
  Send(&ack, 1);  // the acknowledgement goes before the event; its result does not matter
  std::string from, command;
  SplitReceived(message_.Text(), from, command);
  // The handler may restart the listener, which deletes this connection: after FireReceive nothing
  // of this object is touched unless the listener that holds it is still there.
  IMessengerOwner& owner = owner_;
  uint16_t number = number_;
  CListeningSocket* listener = owner.Listener();
  uint64_t serial = listener ? listener->Serial() : 0;
  owner.FireReceive(from, command, PeerAddress(), UsesTls() ? TlsPeerIdentity() : std::string());
  if (CListeningSocket* now = owner.Listener(); now && now->Serial() == serial) now->RemoveConnection(number);
}

void CReceivingSocket::OnClose(int error) {
  if (error == kTlsFailed) {
    if (CListeningSocket* listener = owner_.Listener()) listener->RefuseTls(number_, TlsFailureText());
    return;
  }
  // A peer that closes before the zero byte delivers nothing; the connection goes now.
  CloseConnection();
}

void CReceivingSocket::CloseConnection() {
  if (CListeningSocket* listener = owner_.Listener()) listener->RemoveConnection(number_);
}

CListeningSocket::CListeningSocket(IMessengerOwner& owner, const ReceiveLimits& limits)
    : owner_(owner),
      budget_(limits.budgetBytes),
      idleSeconds_(limits.idleSeconds),
      stallSeconds_(limits.stallSeconds),
      peerConnections_(limits.peerConnections),
      idleSweep_(new QTimer) {
  static uint64_t next = 0;
  serial_ = ++next;
  QObject::connect(idleSweep_, &QTimer::timeout, [this] { CloseIdleConnections(); });
  SetLimits(limits);
  Listeners().push_back(this);
}

CListeningSocket::~CListeningSocket() {
  std::erase(Listeners(), this);
  delete idleSweep_;
  connections_.clear();
}

void CListeningSocket::SetLimits(const ReceiveLimits& limits) {
  budget_.SetLimit(limits.budgetBytes);
  idleSeconds_ = std::max(0, limits.idleSeconds);
  stallSeconds_ = std::max(0, limits.stallSeconds);
  if (idleSeconds_ > 0 && (stallSeconds_ == 0 || stallSeconds_ > idleSeconds_)) stallSeconds_ = idleSeconds_;
  peerConnections_ = std::max(1, limits.peerConnections);
  const int shortest = stallSeconds_ > 0 ? stallSeconds_ : idleSeconds_;
  if (shortest == 0) return idleSweep_->stop();
  // A connection goes between one and one and a quarter of its limit after its last byte.
  idleSweep_->start(static_cast<int>(std::clamp<int64_t>(int64_t{shortest} * 250, 100, 10000)));
}

bool CListeningSocket::Start(uint16_t port, uint32_t address) {
  // The system's largest backlog: a burst of peers waits there instead of in SYN retries.
  if (!Create(port, address) || !Listen(SOMAXCONN)) return false;
  KeepReserveDescriptor();
  AsyncSelect(kAll);
  return true;
}

void CListeningSocket::RemoveConnection(uint16_t number) {
  auto it = connections_.find(number);
  if (it == connections_.end()) return;
  // Deleting the connection may happen inside its own notification; its socket object is gone
  // afterwards and is not touched again.
  std::unique_ptr<CReceivingSocket> doomed = std::move(it->second);
  connections_.erase(it);
  if (auto p = perPeer_.find(doomed->PeerAddress()); p != perPeer_.end() && --p->second <= 0) perPeer_.erase(p);
}

void CListeningSocket::ShedConnection(uint16_t number, ShedReason reason) {
  auto it = connections_.find(number);
  if (it == connections_.end()) return;
  const uint32_t peer = it->second->PeerAddress();
  RemoveConnection(number);
  owner_.ConnectionShed(peer, reason);  // may restart (delete) this listener: nothing of it after this
}

void CListeningSocket::RefuseTls(uint16_t number, const std::string& why) {
  auto it = connections_.find(number);
  if (it == connections_.end()) return;
  const uint32_t peer = it->second->PeerAddress();
  RemoveConnection(number);
  owner_.TlsRefused(peer, why);  // may restart (delete) this listener: nothing of it after this
}

void CListeningSocket::CloseIdleConnections() {
  const int64_t now = SteadyMs();
  const int64_t idleBefore = idleSeconds_ > 0 ? now - int64_t{idleSeconds_} * 1000 : INT64_MIN;
  const int64_t stallBefore = stallSeconds_ > 0 ? now - int64_t{stallSeconds_} * 1000 : INT64_MIN;
  std::vector<std::pair<uint16_t, ShedReason>> doomed;
  for (const auto& [number, c] : connections_) {
    if (c->Delivering()) continue;
    if (c->LastActivity() < idleBefore)
      doomed.emplace_back(number, ShedReason::Idle);
    else if (c->Started() && c->LastActivity() < stallBefore)
      doomed.emplace_back(number, ShedReason::Stalled);
  }
  const uint64_t serial = serial_;
  IMessengerOwner& owner = owner_;
  for (const auto& [number, reason] : doomed) {
    ShedConnection(number, reason);
    if (owner.Listener() != this || serial_ != serial) return;  // the owner restarted its listener
  }
}

bool CListeningSocket::CloseOldestConnection() {
  CListeningSocket* holder = nullptr;
  uint16_t number = 0;
  int64_t oldest = INT64_MAX;
  for (CListeningSocket* l : Listeners())
    for (const auto& [n, c] : l->connections_)
      if (!c->Delivering() && c->LastActivity() < oldest) {
        oldest = c->LastActivity();
        holder = l;
        number = n;
      }
  if (!holder) return false;
  holder->ShedConnection(number, ShedReason::Descriptors);
  return true;
}

void CListeningSocket::OnAccept(int) {
  uint16_t number = static_cast<uint16_t>(lastNumber_ + 1);
  bool free = true;
  while (connections_.count(number)) {
    number = static_cast<uint16_t>(number + 1);
    if (number == lastNumber_) {
      free = false;
      break;
    }
  }
  if (!free) {
    net::AsyncSocket discard;
    if (Accept(discard)) discard.Close();
    return;
  }
  auto connection = std::make_unique<CReceivingSocket>(owner_, number, budget_, SteadyMs());
  if (!Accept(*connection)) {
    connection.reset();  // nothing of it was taken
    const int error = LastError();
    if (error == EMFILE || error == ENFILE) {
      // Out of descriptors. The connection silent longest (of any link of this process) makes room,
      // and the pending one is taken on the next notification; with none to close, the pending one
      // is taken and closed at once on the reserved descriptor, so the link keeps answering.
      if (CloseOldestConnection()) return;
      IMessengerOwner& owner = owner_;
      if (!RefusePending()) PauseAccepting();
      owner.ConnectionShed(0, ShedReason::Descriptors);
    } else if (error == ENOBUFS || error == ENOMEM) {
      PauseAccepting();
    }
    return;
  }
  const uint32_t peer = connection->PeerAddress();
  const bool byAddress = owner_.AllowsPeer(peer);
  if (!byAddress && owner_.MayProveIdentity()) {
    connection->MustProveIdentity();
  } else if (!byAddress) {
    // Closed before a byte is read: no acknowledgement, nothing delivered.
    connection.reset();
    owner_.PeerRefused(peer);
    return;
  }
  int& held = perPeer_[peer];
  if (held >= peerConnections_) {
    // One address may not take every connection (and descriptor) of the listener.
    connection.reset();
    owner_.ConnectionShed(peer, ShedReason::PeerConnections);
    return;
  }
  ++held;
  connection->Accepted();
  if (auto tls = owner_.ServerTls()) connection->UseTls(std::move(tls));
  connection->AsyncSelect(kAll & ~kWrite);
  connections_[number] = std::move(connection);
  lastNumber_ = number;
}

// ---- sending ----

CSenderSocketTimerWnd::CSenderSocketTimerWnd(CSenderSocket& sender, int32_t seconds) : timer_(new QTimer) {
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_, &QTimer::timeout, [&sender] { sender.OnTimer(); });
  timer_->start(static_cast<int>(std::min<int64_t>(int64_t{seconds} * 1000, INT32_MAX)));
}

CSenderSocketTimerWnd::~CSenderSocketTimerWnd() {
  timer_->stop();
  QObject::disconnect(timer_, nullptr, nullptr, nullptr);
  timer_->deleteLater();  // it may be the one whose signal is running now
}

CSenderSocket* CSenderSocket::Create(IMessengerOwner& owner, const std::string& from, const std::string& queuedText,
                                     int32_t id, int32_t timeoutSeconds) {
  auto* sender = new CSenderSocket(owner, id);
  if (!sender->Start(from, queuedText, timeoutSeconds)) {
    sender->Finish(false, sender->startFailure_);
    return nullptr;
  }
  return sender;
}

bool CSenderSocket::Start(const std::string& from, const std::string& queuedText, int32_t timeoutSeconds) {
  std::size_t first = queuedText.find(':');
  std::size_t second = first == std::string::npos ? std::string::npos : queuedText.find(':', first + 1);
  if (second == std::string::npos) return false;
  std::string computer;
  uint16_t port = 0;
  if (!ParseComputerAndPort(std::string_view(queuedText).substr(0, second), computer, port)) return false;
  std::string_view command = std::string_view(queuedText).substr(second + 1);
  // 15 spare bytes in front: room for a dotted address before a From text that starts with ":".
  buffer_.reserve(queuedText.size() + from.size() + 17);
  buffer_.assign(15, '\0');
  sendPos_ = 15;
  buffer_ += from;
  buffer_ += ':';
  buffer_ += command;
  buffer_ += '\0';
  sendLength_ = buffer_.size() - sendPos_;
  if (!net::AsyncSocket::Create()) {
    // Out of descriptors: a message that was accepted goes before a connection that sends nothing.
    const int error = LastError();
    if ((error != EMFILE && error != ENFILE) || !CListeningSocket::CloseOldestConnection() ||
        !net::AsyncSocket::Create())
      return false;
  }
  AsyncSelect(kAll);
  // The station's certificate must name the host as this message names it.
  if (auto tls = owner_.ClientTls()) UseTls(std::move(tls), computer + ":" + std::to_string(port));
  // A host name is resolved in the background; its outcome comes as OnConnect like any other.
  int rc = Connect(computer, port);
  if (rc == 0) {
    Connected(false);  // inside construction: write on the writable notification
  } else if (rc != EINPROGRESS) {
    startFailure_ = Failure(rc);
    return false;
  }
  if (timeoutSeconds != 0) timer_ = std::make_unique<CSenderSocketTimerWnd>(*this, timeoutSeconds);
  return true;
}

void CSenderSocket::Connected(bool writeNow) {
  state_ = State::Writing;
  if (buffer_[sendPos_] == ':') {
    std::string local = LocalAddress();
    if (local.size() > sendPos_) local.clear();  // cannot happen with IPv4; keeps the buffer sound
    sendPos_ -= local.size();
    std::memcpy(buffer_.data() + sendPos_, local.data(), local.size());
    sendLength_ += local.size();
  }
  AsyncSelect(kAll);  // yields a writable notification
  // From the connect notification, write at once instead of waiting one more turn of the event
  // loop for that writable notification.
  if (writeNow) OnSend(0);  // may delete this object
}

SendFailure CSenderSocket::Failure(int error) const {
  return error == ECONNREFUSED ? SendFailure::Refused : SendFailure::Unreachable;
}

void CSenderSocket::OnConnect(int error) {
  if (error) return Finish(false, Failure(error));
  Connected(true);
}

void CSenderSocket::OnSend(int error) {
  if (error) return Finish(false, SendFailure::WriteFailed);
  if (state_ != State::Writing) return;
  while (written_ < sendLength_) {
    long n = Send(buffer_.data() + sendPos_ + written_, sendLength_ - written_);
    if (n < 0) {
      if (LastError() == EWOULDBLOCK) return;  // the next writable notification goes on
      return Finish(false, TlsFailure() != net::TlsRefusal::None ? SendFailure::Tls : SendFailure::WriteFailed);
    }
    written_ += static_cast<std::size_t>(n);
  }
  state_ = State::AwaitingAck;
  StopWritableNotifications();
}

void CSenderSocket::OnReceive(int error) {
  Finish(!error, error ? SendFailure::ClosedNoAck : SendFailure::None);  // any data is the acknowledgement
}

void CSenderSocket::OnClose(int error) {
  if (error == kTlsFailed) return Finish(false, SendFailure::Tls);
  // A connection that fails while it is being made (nothing listens there) says so at once.
  if (state_ == State::Connecting && error) return Finish(false, Failure(error));
  // The peer closed without acknowledging: not an acknowledgement. The time-out reports it; without
  // one the message stays in flight until the control goes.
  state_ = State::PeerClosed;
  if (detached_) Finish(false, SendFailure::ClosedNoAck);
}

void CSenderSocket::Detach() {
  detached_ = true;
  if (state_ == State::PeerClosed) Finish(false, SendFailure::ClosedNoAck);  // nothing more can happen
}

void CSenderSocket::Abandon() {
  detached_ = true;
  Finish(false, SendFailure::None);
}

void CSenderSocket::OnTimer() {
  // Reported as failed and released now: a late acknowledgement finds the connection closed.
  switch (state_) {
    case State::Connecting: return Finish(false, SendFailure::ConnectTimeout);
    case State::Writing:
    case State::AwaitingAck: return Finish(false, SendFailure::NoAck);
    case State::PeerClosed: return Finish(false, SendFailure::ClosedNoAck);
  }
}

void CSenderSocket::Finish(bool acknowledged, SendFailure failure) {
  timer_.reset();
  Close();  // no further notification, not even from a nested event loop in a handler below
  if (!detached_) owner_.ReportOutcome(this, id_, acknowledged, acknowledged ? SendFailure::None : failure);
  delete this;
}

}  // namespace qor::messenger
