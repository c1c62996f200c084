#include "messenger/Sockets.h"

#include <QTimer>
#include <cerrno>
#include <cstring>
#include <vector>

#include "messenger/Address.h"

namespace qor::messenger {

// ---- receiving ----

ReceiveAccumulator::State ReceiveAccumulator::Append(std::string_view bytes) {
  if (complete_) return State::Complete;
  std::size_t zero = bytes.find('\0');
  std::size_t take = zero == std::string_view::npos ? bytes.size() : zero + 1;
  if (buffer_.size() + take > kMaxMessage) return State::TooLong;
  if (buffer_.capacity() < buffer_.size() + take) {
    std::size_t capacity = buffer_.capacity();
    while (capacity < buffer_.size() + take) capacity *= 2;  // doubling, as the wire format expects
    buffer_.reserve(capacity);
  }
  buffer_.append(bytes.substr(0, take));
  complete_ = zero != std::string_view::npos;
  return complete_ ? State::Complete : State::NeedMore;
}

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
  switch (message_.Append(bytes)) {
    case ReceiveAccumulator::State::NeedMore:
      return;
    case ReceiveAccumulator::State::TooLong:
      return CloseConnection();  // no acknowledgement, nothing delivered
    case ReceiveAccumulator::State::Complete:
      break;
  }
  const char ack = 0x0A;
  Send(&ack, 1);  // the acknowledgement goes before the event; its result does not matter
  std::string from, command;
  SplitReceived(message_.Text(), from, command);
  // The handler may restart the listener, which deletes this connection: after FireReceive nothing
  // of this object is touched unless the listener still holds it.
  IMessengerOwner& owner = owner_;
  uint16_t number = number_;
  CListeningSocket* listener = owner.Listener();
  uint64_t serial = listener ? listener->Serial() : 0;
  owner.FireReceive(from, command);
  if (CListeningSocket* now = owner.Listener(); now && now->Serial() == serial) now->RemoveConnection(number);
}

void CReceivingSocket::OnClose(int) {
  // A peer that closes before the zero byte delivers nothing; the connection goes now.
  CloseConnection();
}

void CReceivingSocket::CloseConnection() {
  if (CListeningSocket* listener = owner_.Listener()) listener->RemoveConnection(number_);
}

CListeningSocket::CListeningSocket(IMessengerOwner& owner) : owner_(owner) {
  static uint64_t next = 0;
  serial_ = ++next;
}

CListeningSocket::~CListeningSocket() { connections_.clear(); }

bool CListeningSocket::Start(uint16_t port) {
  if (!Create(port) || !Listen(5)) return false;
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
  auto connection = std::make_unique<CReceivingSocket>(owner_, number);
  if (!Accept(*connection)) return;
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
    sender->Finish();  // reports the failure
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
  if (!net::AsyncSocket::Create()) return false;
  AsyncSelect(kAll);
  int rc = Connect(computer, port);
  if (rc == 0) {
    Connected(false);  // inside construction: write on the writable notification
  } else if (rc != EINPROGRESS) {
    return false;
  }
  if (timeoutSeconds != 0) timer_ = std::make_unique<CSenderSocketTimerWnd>(*this, timeoutSeconds);
  return true;
}

void CSenderSocket::Connected(bool writeNow) {
  if (buffer_[sendPos_] == ':') {
    std::string local = LocalAddress();
    if (local.size() > sendPos_) local.clear();  // cannot happen with IPv4; keeps the buffer sound
    sendPos_ -= local.size();
    std::memcpy(buffer_.data() + sendPos_, local.data(), local.size());
    sendLength_ += local.size();
  }
  if (writeNow) {
    // Called from the connect notification: write at once instead of waiting one more turn of the
    // event loop for the writable notification that would follow.
    AsyncSelect(kAll);
    OnSend(0);  // may delete this object
    return;
  }
  AsyncSelect(kAll);  // yields a writable notification
}

void CSenderSocket::OnConnect(int error) {
  if (error) return Finish();
  Connected(true);
}

void CSenderSocket::OnSend(int error) {
  if (error) return Finish();
  while (written_ < sendLength_) {
    long n = Send(buffer_.data() + sendPos_ + written_, sendLength_ - written_);
    if (n < 0) {
      if (LastError() == EWOULDBLOCK) return;  // the next writable notification goes on
      return Finish();
    }
    written_ += static_cast<std::size_t>(n);
  }
  StopWritableNotifications();  // all written: the acknowledgement is next
}

void CSenderSocket::OnReceive(int error) {
  if (!error) acknowledged_ = true;  // any data is the acknowledgement
  Finish();
}

void CSenderSocket::OnClose(int) {
  // The peer closed without acknowledging: not an acknowledgement. The time-out reports it; once
  // reported (or without a time-out to wait for), nothing more can happen on this connection.
  peerClosed_ = true;
  if (reported_ || detached_) Finish();
}

void CSenderSocket::OnTimer() {
  timer_.reset();
  if (detached_) return;
  owner_.ReportOutcome(this, id_, acknowledged_);
  reported_ = true;
  if (peerClosed_) Finish();  // nothing will arrive on a closed connection
}

CSenderSocket::~CSenderSocket() {
  timer_.reset();
  if (!reported_ && !detached_) owner_.ReportOutcome(this, id_, acknowledged_);
  Close();
  --com::ModuleCount::Objects();
}

}  // namespace qor::messenger
