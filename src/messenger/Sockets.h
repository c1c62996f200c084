// The messenger's wire protocol on sockets: one connection per message, the zero-terminated
// "from:command" text, one acknowledgement byte 0x0A, a listener with numbered connections, and a
// sender per message with its time-out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/com/Unknown.h"
#include "platform/net/AsyncSocket.h"

class QTimer;

namespace qor::messenger {

class CListeningSocket;
class CSenderSocket;

// What the sockets need of their control.
class IMessengerOwner {
 public:
  virtual ~IMessengerOwner() = default;
  // At most once per sender; the control forgets the sender and does not delete it.
  virtual void ReportOutcome(CSenderSocket* sender, int32_t id, bool acknowledged) = 0;
  virtual void FireReceive(const std::string& from, const std::string& command) = 0;
  virtual CListeningSocket* Listener() = 0;
};

// Gathers the bytes of one incoming message up to its zero byte.
class ReceiveAccumulator {
 public:
  static constexpr std::size_t kInitialCapacity = 524288;
  // A peer that never sends the zero byte cannot make the buffer grow past this.
  static constexpr std::size_t kMaxMessage = 64u << 20;

  ReceiveAccumulator() { buffer_.reserve(kInitialCapacity); }
  enum class State { NeedMore, Complete, TooLong };
  // Appends bytes up to and including the first zero byte; later bytes are dropped.
  State Append(std::string_view bytes);
  // The text before the zero byte, once complete.
  std::string_view Text() const { return std::string_view(buffer_).substr(0, complete_ ? buffer_.size() - 1 : buffer_.size()); }
  std::size_t Capacity() const { return buffer_.capacity(); }

 private:
  std::string buffer_;
  bool complete_ = false;
};

class CReceivingSocket final : public net::AsyncSocket {
 public:
  CReceivingSocket(IMessengerOwner& owner, uint16_t number) : owner_(owner), number_(number) {}
  uint16_t Number() const { return number_; }

 protected:
  void OnReceive(int error) override;
  void OnClose(int error) override;

 private:
  void CloseConnection();
  IMessengerOwner& owner_;
  uint16_t number_;
  ReceiveAccumulator message_;
};

class CListeningSocket final : public net::AsyncSocket {
 public:
  explicit CListeningSocket(IMessengerOwner& owner);
  ~CListeningSocket() override;
  // Different for every listener ever made: tells a restarted listener from the old one.
  uint64_t Serial() const { return serial_; }
  // Binds all interfaces on `port` and listens (backlog 5); false when either fails.
  bool Start(uint16_t port);
  void RemoveConnection(uint16_t number);
  std::size_t ConnectionCount() const { return connections_.size(); }

 protected:
  void OnAccept(int error) override;

 private:
  IMessengerOwner& owner_;
  std::map<uint16_t, std::unique_ptr<CReceivingSocket>> connections_;
  uint16_t lastNumber_ = 0;
  uint64_t serial_;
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
  // before this returns; check with Create's result. Use Create, not new.
  static CSenderSocket* Create(IMessengerOwner& owner, const std::string& from, const std::string& queuedText,
                               int32_t id, int32_t timeoutSeconds);
  void Detach() { detached_ = true; }
  int32_t Id() const { return id_; }
  void OnTimer();

 protected:
  void OnConnect(int error) override;
  void OnSend(int error) override;
  void OnReceive(int error) override;
  void OnClose(int error) override;

 private:
  // A sender outlives a destroyed control until its connection ends (detached), so it keeps its
  // library loaded like any object of it.
  CSenderSocket(IMessengerOwner& owner, int32_t id) : owner_(owner), id_(id) { ++com::ModuleCount::Objects(); }
  ~CSenderSocket() override;
  bool Start(const std::string& from, const std::string& queuedText, int32_t timeoutSeconds);
  void Connected(bool writeNow);
  void Finish() { delete this; }

  IMessengerOwner& owner_;
  int32_t id_;
  std::string buffer_;       // 15 spare bytes, then the wire message
  std::size_t sendPos_ = 0;  // start of the wire message in buffer_
  std::size_t sendLength_ = 0;
  std::size_t written_ = 0;
  bool acknowledged_ = false, reported_ = false, detached_ = false, peerClosed_ = false;
  std::unique_ptr<CSenderSocketTimerWnd> timer_;
};

}  // namespace qor::messenger
