// The messenger's send queue and its rules, without sockets, events or a clock of its own: message
// ids and their wrap, one message in flight per receiver, order per receiver, what a failure drops,
// the queue-size warning, and the queue and network times. The control posts, connects and raises
// the events; every "now" comes from it.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qor::messenger {

struct ReceiverQueue;

struct CQueuedMessage {
  enum State { Waiting = 0, InFlight = 1, Done = 2 };
  int32_t id = 0;
  int64_t queued = 0, sent = 0, done = 0;  // wall clock, milliseconds
  State state = Waiting;
  bool acknowledged = false;  // meaningful when done
  std::string from, text, receiver;
  uint64_t serial = 0;         // position among every record ever queued
  uint64_t failedBefore = 0;   // when failed: records queued before this serial go with it
  ReceiverQueue* queue = nullptr;
};

// What the queue keeps per receiver (by folded key) while it holds records for it.
struct ReceiverQueue {
  int32_t records = 0;   // whatever their state: what GetQueueSize counts
  int32_t blocking = 0;  // in flight, or failed and not yet removed
  std::deque<std::list<CQueuedMessage>::iterator> waiting;  // oldest first
};

class SendQueue {
 public:
  using Records = std::list<CQueuedMessage>;

  // `lastId` is where the ids go on from (0 for a new control).
  explicit SendQueue(int32_t lastId = 0) : lastId_(lastId) {}
  SendQueue(const SendQueue&) = delete;
  SendQueue& operator=(const SendQueue&) = delete;

  // The id after `last`: 1, 2, ... through the negative range to -1 and on to 1; never 0.
  static int32_t NextId(int32_t last);

  struct Added {
    int32_t id;
    int32_t count;  // records for its receiver, the new one included
    bool warn;      // count is above the threshold: raise QueueSize
  };
  // Queues a message at the tail. `text` is the queued text "computer:port:command".
  Added Add(std::string from, std::string text, int64_t now, int32_t threshold);

  // Records whose receiver equals `receiver` ignoring case, whatever their state.
  int32_t Count(std::string_view receiver) const;

  // A pump visit goes over the records from the head; records added meanwhile are reached in the
  // same visit. NextDeparture hands out the next record that may leave (waiting, its receiver free,
  // the oldest waiting for that receiver), already marked in flight with its sent time; nullptr at
  // the end of the visit. A visit started inside another (a nested event loop) ends both.
  void BeginVisit() {
    cursor_ = records_.begin();
    visiting_ = true;
  }
  const CQueuedMessage* NextDeparture(int64_t now);

  // The outcome of the first record with this id: marked done. Its queue and network times, or
  // nullopt when no record has the id.
  struct Times {
    int32_t msQueue, msNet;
  };
  std::optional<Times> Report(int32_t id, bool acknowledged, int64_t now);

  // Removes the first record with this id, if any.
  void RemoveAcknowledged(int32_t id);

  // After a failure: the failed record goes at once, then the records of its receiver that were
  // queued before the failure was reported and never left, one at a time, oldest first. Records
  // queued later (from the event handlers of the drops, say) stay and take their turn.
  struct Sweep {
    std::string key;
    uint64_t before = 0;
  };
  Sweep RemoveFailed(int32_t id);
  struct Dropped {
    int32_t id;
    int32_t msQueue;
  };
  std::optional<Dropped> NextDropped(const Sweep& sweep, int64_t now);

  static int32_t MsQueue(const CQueuedMessage& m, int64_t now);
  static int32_t MsNet(const CQueuedMessage& m, int64_t now);

  const Records& Items() const { return records_; }
  // Forgets every record (the host has given them up); ids go on from where they were.
  void Clear() { records_.clear(); }
  bool Empty() const { return records_.empty(); }
  int32_t LastId() const { return lastId_; }

 private:
  Records::iterator Find(int32_t id);
  void Erase(Records::iterator it);

  Records records_;
  Records::iterator cursor_ = records_.end();  // the next record the visit looks at
  bool visiting_ = false;
  std::unordered_map<std::string, ReceiverQueue> receivers_;
  int32_t lastId_;
  uint64_t serial_ = 0;
};

}  // namespace qor::messenger
