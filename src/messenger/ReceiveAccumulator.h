// The receiving side of one message, without sockets: the bytes of one connection gathered up to the
// zero byte, within a cap per message and a budget shared by all connections of a listener.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qor::messenger {

// Bytes that the connections of one listener may hold at once. Buffers are charged by their
// allocated capacity, so the budget bounds the memory that peers can make the process hold.
class ReceiveBudget {
 public:
  static constexpr std::size_t kDefaultLimit = 256u << 20;

  explicit ReceiveBudget(std::size_t limit = kDefaultLimit) : limit_(limit) {}
  // False (and nothing taken) when `bytes` more would pass the limit.
  bool Take(std::size_t bytes) {
    if (bytes > limit_ - used_) return false;
    used_ += bytes;
    return true;
  }
  void Give(std::size_t bytes) { used_ -= bytes < used_ ? bytes : used_; }
  std::size_t Used() const { return used_; }
  std::size_t Limit() const { return limit_; }
  // A lower limit takes effect for growth from now on; what is held stays held.
  void SetLimit(std::size_t limit) { limit_ = limit < used_ ? used_ : limit; }

 private:
  std::size_t limit_;
  std::size_t used_ = 0;
};

// Gathers the bytes of one incoming message up to its zero byte.
class ReceiveAccumulator {
 public:
  // The buffer a connection gets with its first byte; it doubles from there.
  static constexpr std::size_t kInitialCapacity = 524288;
  // A peer that never sends the zero byte cannot make one buffer grow past this.
  static constexpr std::size_t kMaxMessage = 64u << 20;

  // Without a budget the cap per message is the only limit.
  explicit ReceiveAccumulator(ReceiveBudget* budget = nullptr) : budget_(budget) {}
  ~ReceiveAccumulator();
  ReceiveAccumulator(const ReceiveAccumulator&) = delete;
  ReceiveAccumulator& operator=(const ReceiveAccumulator&) = delete;

  enum class State {
    NeedMore,   // no zero byte yet
    Complete,   // the zero byte arrived with these bytes: deliver the message now, once
    Delivered,  // complete before these bytes, which were dropped: never deliver again
    TooLong,    // past the cap per message
    OverBudget  // the shared budget cannot hold what this message needs
  };
  // Appends bytes up to and including the first zero byte; later bytes are dropped. After TooLong or
  // OverBudget nothing more is taken and the same answer comes again.
  State Append(std::string_view bytes);
  // The text before the zero byte, once complete.
  std::string_view Text() const;
  std::size_t Capacity() const { return buffer_.capacity(); }

 private:
  bool Reserve(std::size_t needed);

  ReceiveBudget* budget_;
  std::string buffer_;
  std::size_t charged_ = 0;  // what this buffer holds of the budget
  State state_ = State::NeedMore;
};

}  // namespace qor::messenger
