// The receiving side of one message, without sockets: the bytes of one connection gathered up to the
// zero byte, within a cap per message, a budget shared by all connections of a listener and a share
// of that budget per peer address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qor::messenger {

// Bytes that the connections of one listener may hold at once, in all and per peer address. Buffers
// are charged by their allocated capacity, so the budget bounds the memory that peers can make the
// process hold; one peer may hold at most half of it, so that it cannot starve the others.
class ReceiveBudget {
 public:
  static constexpr std::size_t kDefaultLimit = 256u << 20;

  explicit ReceiveBudget(std::size_t limit = kDefaultLimit) : limit_(limit) {}
  // False (and nothing taken) when `bytes` more would pass the limit, or the peer's share.
  bool Take(uint32_t peer, std::size_t bytes);
  void Give(uint32_t peer, std::size_t bytes);
  std::size_t Used() const { return used_; }
  std::size_t UsedBy(uint32_t peer) const;
  std::size_t Limit() const { return limit_; }
  std::size_t PeerLimit() const { return limit_ / 2; }
  // A lower limit takes effect for growth from now on; what is held stays held.
  void SetLimit(std::size_t limit) { limit_ = limit < used_ ? used_ : limit; }

 private:
  std::size_t limit_;
  std::size_t used_ = 0;
  std::unordered_map<uint32_t, std::size_t> byPeer_;  // only peers that hold something
};

// Gathers the bytes of one incoming message up to its zero byte.
class ReceiveAccumulator {
 public:
  // The smallest buffer; it doubles from there as bytes come, so a connection that sent a few bytes
  // holds (and is charged) a few kilobytes, not what a large message would need.
  static constexpr std::size_t kInitialCapacity = 4096;
  // A peer that never sends the zero byte cannot make one buffer grow past this.
  static constexpr std::size_t kMaxMessage = 64u << 20;

  // Without a budget the cap per message is the only limit. `peer` is whom the budget charges.
  explicit ReceiveAccumulator(ReceiveBudget* budget = nullptr, uint32_t peer = 0) : budget_(budget), peer_(peer) {}
  ~ReceiveAccumulator();
  ReceiveAccumulator(const ReceiveAccumulator&) = delete;
  ReceiveAccumulator& operator=(const ReceiveAccumulator&) = delete;

  enum class State {
    NeedMore,   // no zero byte yet
    Complete,   // the zero byte arrived with these bytes: deliver the message now, once
    Delivered,  // complete before these bytes, which were dropped: never deliver again
    TooLong,    // past the cap per message
    OverBudget  // the shared budget, or the peer's share of it, cannot hold what this message needs
  };
  // Appends bytes up to and including the first zero byte; later bytes are dropped. After TooLong or
  // OverBudget nothing more is taken and the same answer comes again.
  State Append(std::string_view bytes);
  // The text before the zero byte, once complete.
  std::string_view Text() const;
  std::size_t Capacity() const { return buffer_.capacity(); }
  // Whether any byte of a message has come.
  bool Started() const { return !buffer_.empty(); }
  // Charges the peer (before any byte has come).
  void SetPeer(uint32_t peer) { peer_ = peer; }
  // Lets the buffer go (after delivery): the memory and its charge are given back at once.
  void Release();

 private:
  bool Reserve(std::size_t needed);

  ReceiveBudget* budget_;
  uint32_t peer_;
  std::string buffer_;
  std::size_t charged_ = 0;  // what this buffer holds of the budget
  State state_ = State::NeedMore;
};

}  // namespace qor::messenger
