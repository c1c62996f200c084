/*
 * All records sit in one list in queue order, and each receiver key has a ReceiverQueue with its
 * record count, its blocking count and iterators to its waiting records. A pump visit walks the
 * list with cursor_. NextDeparture lets a record leave only when it heads its receiver's waiting
 * deque and nothing blocks that receiver. After Report, the control calls RemoveAcknowledged, or
 * RemoveFailed and then NextDropped until it returns nothing. Erase keeps the counts, the deque
 * and the cursor consistent with the list.
 */
#include "messenger/SendQueue.h"

#include <algorithm>
#include <climits>

#include "messenger/Address.h"

namespace qor::messenger {

namespace {

// Saturates a millisecond difference to the int32 range; for example, 3,000,000,000 becomes
// INT32_MAX.
int32_t Clamp(int64_t ms) { return static_cast<int32_t>(std::clamp<int64_t>(ms, INT32_MIN, INT32_MAX)); }

// A failed record keeps blocking until it is erased, so nothing later for that receiver leaves
// before the drop sweep.
bool Blocks(const CQueuedMessage& m) {
  return m.state == CQueuedMessage::InFlight || (m.state == CQueuedMessage::Done && !m.acknowledged);
}

}  // namespace

int32_t SendQueue::NextId(int32_t last) {
  // Example: INT32_MAX goes to INT32_MIN; -1 goes to 0, which is skipped to 1.
  int32_t next = last == INT32_MAX ? INT32_MIN : last + 1;  // wraps without overflow
  return next == 0 ? 1 : next;
}

SendQueue::Added SendQueue::Add(std::string from, std::string text, int64_t now, int32_t threshold) {
  lastId_ = NextId(lastId_);
  CQueuedMessage m;
  m.id = lastId_;
  m.queued = now;
  m.from = std::move(from);
  m.receiver = ReceiverKey(text);
  m.text = std::move(text);
  m.serial = ++serial_;
  // Receivers that differ only in case share one queue; the stored pointer stays valid because
  // elements of an unordered_map keep their address across rehashing.
  ReceiverQueue& q = receivers_[AddressKey(m.receiver)];
  m.queue = &q;
  records_.push_back(std::move(m));
  auto added = std::prev(records_.end());
  q.waiting.push_back(added);
  // A visit that has already run past the last record resumes on this one, so the same visit can
  // send it.
  if (visiting_ && cursor_ == records_.end()) cursor_ = added;  // the visit reaches it
  ++q.records;
  return {lastId_, q.records, q.records > threshold};
}

int32_t SendQueue::Count(std::string_view receiver) const {
  auto it = receivers_.find(AddressKey(receiver));
  return it == receivers_.end() ? 0 : it->second.records;
}

const CQueuedMessage* SendQueue::NextDeparture(int64_t now) {
  for (; cursor_ != records_.end(); ++cursor_) {
    CQueuedMessage& m = *cursor_;
    ReceiverQueue& q = *m.queue;
    // Skipped when the record is not waiting, its receiver has a record blocking, or an older
    // record waits for the same receiver.
    if (m.state != CQueuedMessage::Waiting || q.blocking > 0 || q.waiting.front() != cursor_) continue;
    q.waiting.pop_front();
    ++q.blocking;
    m.state = CQueuedMessage::InFlight;
    m.sent = now;
    // The cursor steps past the returned record, so the next call resumes after it.
    return &*cursor_++;
  }
  visiting_ = false;
  return nullptr;
}

SendQueue::Records::iterator SendQueue::Find(int32_t id) {
  return std::find_if(records_.begin(), records_.end(), [id](const CQueuedMessage& m) { return m.id == id; });
}

std::optional<SendQueue::Times> SendQueue::Report(int32_t id, bool acknowledged, int64_t now) {
  auto it = Find(id);
  if (it == records_.end()) return std::nullopt;
  CQueuedMessage& m = *it;
  // Only a record in flight takes an outcome; a stray second report changes nothing.
  if (m.state != CQueuedMessage::InFlight) return Times{MsQueue(m, now), MsNet(m, now)};
  m.state = CQueuedMessage::Done;
  m.acknowledged = acknowledged;
  m.done = now;
  if (acknowledged) {
    --m.queue->blocking;  // an acknowledged record waits for removal without holding up the next
  } else {
    // Every record queued so far has a serial of at most serial_, so all of them fall below
    // failedBefore and join the sweep; later ones do not.
    m.failedBefore = serial_ + 1;
  }
  return Times{MsQueue(m, now), MsNet(m, now)};
}

void SendQueue::Erase(Records::iterator it) {
  ReceiverQueue& q = *it->queue;
  if (Blocks(*it)) --q.blocking;
  if (it->state == CQueuedMessage::Waiting) q.waiting.erase(std::find(q.waiting.begin(), q.waiting.end(), it));
  // Copied because the key is still needed after the record is erased.
  std::string receiver = it->receiver;
  // Moving the cursor on before the erase keeps a running visit from holding an invalid iterator.
  if (cursor_ == it) ++cursor_;
  records_.erase(it);
  if (--q.records == 0) receivers_.erase(AddressKey(receiver));
}

void SendQueue::RemoveAcknowledged(int32_t id) {
  if (auto it = Find(id); it != records_.end()) Erase(it);
}

SendQueue::Sweep SendQueue::RemoveFailed(int32_t id) {
  auto it = Find(id);
  if (it == records_.end()) return {};
  Sweep sweep{AddressKey(it->receiver), it->failedBefore};
  Erase(it);
  return sweep;
}

std::optional<SendQueue::Dropped> SendQueue::NextDropped(const Sweep& sweep, int64_t now) {
  auto q = receivers_.find(sweep.key);
  if (q == receivers_.end() || q->second.waiting.empty()) return std::nullopt;
  auto it = q->second.waiting.front();
  // The waiting records are oldest first, so the first one queued at or after the failure ends the
  // sweep.
  if (it->serial >= sweep.before) return std::nullopt;
  Dropped dropped{it->id, MsQueue(*it, now)};
  Erase(it);
  return dropped;
}

int32_t SendQueue::MsQueue(const CQueuedMessage& m, int64_t now) {
  // A waiting record's queue time keeps growing; once it has left, the time is fixed at sent minus
  // queued.
  return Clamp(m.state == CQueuedMessage::Waiting ? now - m.queued : m.sent - m.queued);
}

int32_t SendQueue::MsNet(const CQueuedMessage& m, int64_t now) {
  return Clamp(m.state == CQueuedMessage::Done ? m.done - m.sent : now - m.sent);
}

}  // namespace qor::messenger
