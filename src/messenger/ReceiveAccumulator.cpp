/*
 * Every growth of an accumulator's buffer is charged to the shared budget under its peer before it
 * happens, and Release or destruction gives the whole charge back. Append passes bytes through
 * Reserve until the zero byte arrives, and Text strips that byte once the state is Complete or
 * Delivered.
 */
#include "messenger/ReceiveAccumulator.h"

namespace qor::messenger {

bool ReceiveBudget::Take(uint32_t peer, std::size_t bytes) {
  // The remaining total is checked before the map is touched; Take never lets used_ pass limit_,
  // so this subtraction does not wrap.
  if (bytes > limit_ - used_) return false;
  std::size_t& mine = byPeer_[peer];
  // Written as a subtraction so that mine + bytes cannot overflow; with the default limit one peer
  // stops at 128 MiB.
  if (bytes > PeerLimit() || mine > PeerLimit() - bytes) {
    // operator[] has just inserted a zero entry for a new peer; erasing it keeps byPeer_ to peers
    // that hold something.
    if (mine == 0) byPeer_.erase(peer);
    return false;
  }
  mine += bytes;
  used_ += bytes;
  return true;
}

void ReceiveBudget::Give(uint32_t peer, std::size_t bytes) {
  // Clamped so that giving back more than is held leaves used_ at zero instead of wrapping.
  used_ -= bytes < used_ ? bytes : used_;
  auto it = byPeer_.find(peer);
  if (it == byPeer_.end()) return;
  if (bytes >= it->second)
    byPeer_.erase(it);
  else
    it->second -= bytes;
}

std::size_t ReceiveBudget::UsedBy(uint32_t peer) const {
  auto it = byPeer_.find(peer);
  return it == byPeer_.end() ? 0 : it->second;
}

ReceiveAccumulator::~ReceiveAccumulator() { Release(); }

void ReceiveAccumulator::Release() {
  // A buffer that holds nothing touches no budget (its listener may be gone already).
  if (budget_ && charged_ > 0) budget_->Give(peer_, charged_);
  charged_ = 0;
  std::string().swap(buffer_);
}

bool ReceiveAccumulator::Reserve(std::size_t needed) {
  if (needed > kMaxMessage) {
    state_ = State::TooLong;
    return false;
  }
  if (charged_ >= needed) return true;
  // Example: with charged 4096 and needed 5000, capacity doubles to 8192 and the budget is asked
  // only for the 4096 more.
  std::size_t capacity = charged_ > 0 ? charged_ : kInitialCapacity;
  while (capacity < needed) capacity *= 2;  // the buffer grows by doubling
  // needed is at most kMaxMessage here, so this only trims the last doubling.
  if (capacity > kMaxMessage) capacity = kMaxMessage;
  if (budget_ && !budget_->Take(peer_, capacity - charged_)) {
    state_ = State::OverBudget;
    return false;
  }
  buffer_.reserve(capacity);
  charged_ = capacity;
  return true;
}

ReceiveAccumulator::State ReceiveAccumulator::Append(std::string_view bytes) {
  switch (state_) {
    case State::NeedMore:
      break;
    case State::Complete:
    case State::Delivered:
      return state_ = State::Delivered;
    case State::TooLong:
    case State::OverBudget:
      return state_;
  }
  std::size_t zero = bytes.find('\0');
  std::size_t take = zero == std::string_view::npos ? bytes.size() : zero + 1;
  // An empty chunk changes nothing and is not charged.
  if (take == 0) return state_;
  if (!Reserve(buffer_.size() + take)) return state_;
  buffer_.append(bytes.substr(0, take));
  if (zero != std::string_view::npos) state_ = State::Complete;
  return state_;
}

std::string_view ReceiveAccumulator::Text() const {
  bool complete = state_ == State::Complete || state_ == State::Delivered;
  // When the message is complete, the last byte is the zero byte, so the buffer is not empty and
  // size() - 1 drops exactly that byte.
  return std::string_view(buffer_).substr(0, complete ? buffer_.size() - 1 : buffer_.size());
}

}  // namespace qor::messenger
