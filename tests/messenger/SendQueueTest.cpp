// The send queue's rules with a pinned clock: each case is a script of what the control does with
// the queue (send, pump, outcomes, the posted removals, time passing) and the lines it records.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "messenger/SendQueue.h"

using namespace qor::messenger;

namespace {

// Steps, separated by ",":
//   send R        queue "R:cmd" (threshold 2)          -> "id N" (+ " warn C")
//   pump          a whole visit                        -> "leave N" per departure
//   begin / next  a visit by hand, one departure       -> "leave N" or "end"
//   ack N / fail N  the outcome of N                    -> "ack N q Q n M" / "fail N q Q n M"
//   rmack N       notification 2
//   rmfail N      notification 3                        -> "drop N q Q" per dropped record
//   rmfail N +R   the same, each drop's handler sending to R again (as a host may)
//   tick MS       the clock moves on
//   count R       GetQueueSize                          -> "count C"
struct QueueCase {
  const char* name;
  int32_t lastId;
  const char* steps;
  const char* lines;
};

std::string RunScript(const QueueCase& c) {
  SendQueue q(c.lastId);
  int64_t now = 1'000'000;
  std::vector<std::string> lines;
  auto send = [&](const std::string& r) {
    SendQueue::Added a = q.Add("me:", r + ":cmd", now, 2);
    lines.push_back("id " + std::to_string(a.id) + (a.warn ? " warn " + std::to_string(a.count) : ""));
  };
  auto next = [&] {
    const CQueuedMessage* m = q.NextDeparture(now);
    lines.push_back(m ? "leave " + std::to_string(m->id) : "end");
    return m != nullptr;
  };
  std::stringstream steps(c.steps);
  std::string step;
  while (std::getline(steps, step, ',')) {
    std::stringstream words(step);
    std::string verb, arg, extra;
    words >> verb >> arg >> extra;
    int32_t n = arg.find_first_not_of("-0123456789") == std::string::npos && !arg.empty() ? std::stoi(arg) : 0;
    if (verb == "send") {
      send(arg);
    } else if (verb == "pump") {
      q.BeginVisit();
      while (next()) {}
      lines.pop_back();  // the "end" of a whole visit says nothing
    } else if (verb == "begin") {
      q.BeginVisit();
    } else if (verb == "next") {
      next();
    } else if (verb == "ack" || verb == "fail") {
      auto t = q.Report(n, verb == "ack", now);
      lines.push_back(verb + " " + arg +
                      (t ? " q " + std::to_string(t->msQueue) + " n " + std::to_string(t->msNet) : " unknown"));
    } else if (verb == "rmack") {
      q.RemoveAcknowledged(n);
    } else if (verb == "rmfail") {
      SendQueue::Sweep sweep = q.RemoveFailed(n);
      int guard = 0;
      while (auto d = q.NextDropped(sweep, now)) {
        lines.push_back("drop " + std::to_string(d->id) + " q " + std::to_string(d->msQueue));
        if (!extra.empty()) send(extra.substr(1));
        if (++guard == 100) return "the sweep never ends";
      }
    } else if (verb == "tick") {
      now += n;
    } else if (verb == "count") {
      lines.push_back("count " + std::to_string(q.Count(arg)));
    }
  }
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : " | ") + l;
  return out;
}

// A readable name instead of the bytes of the case in test listings.
void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }

class Queue : public ::testing::TestWithParam<QueueCase> {};

TEST_P(Queue, RecordsTheExpectedLines) { EXPECT_EQ(RunScript(GetParam()), GetParam().lines) << GetParam().steps; }

const QueueCase kQueueCases[] = {
    {"OneInFlightPerReceiverInOrderReceiversInParallel", 0,
     "send a:1, send b:1, send a:1, pump, pump, ack 1, pump, rmack 1, pump",
     "id 1 | id 2 | id 3 | leave 1 | leave 2 | ack 1 q 0 n 0 | leave 3"},
    {"QueueSizeWarnsAboveTheThresholdOnEverySend", 0,
     "send a:1, send A:1, send a:1, send a:1, send b:1, count A:1, count b:1, count c:1",
     "id 1 | id 2 | id 3 warn 3 | id 4 warn 4 | id 5 | count 4 | count 1 | count 0"},
    {"LettersOfTheCodePageFoldToo", 0, "send \xE9:1, count \xC9:1", "id 1 | count 1"},
    {"IdsWrapFromTheLargestToTheSmallest", INT32_MAX - 1, "send a:1, send a:1, send a:1",
     "id 2147483647 | id -2147483648 | id -2147483647 warn 3"},
    {"IdsSkipZero", -2, "send a:1, send a:1", "id -1 | id 1"},
    {"TimesComeFromTheClockOfTheCaller", 0, "send a:1, tick 250, pump, tick 40, ack 1",
     "id 1 | leave 1 | ack 1 q 250 n 40"},
    {"AnAcknowledgedRecordFreesItsReceiverButCountsUntilRemoved", 0,
     "send a:1, send a:1, pump, ack 1, count a:1, pump, rmack 1, count a:1",
     "id 1 | id 2 | leave 1 | ack 1 q 0 n 0 | count 2 | leave 2 | count 1"},
    {"AFailureDropsThatReceiversQueueInOrderWithNetZero", 0,
     "send a:1, send b:1, send a:1, send a:1, pump, tick 100, fail 1, pump, tick 5, rmfail 1, count a:1, count b:1",
     "id 1 | id 2 | id 3 | id 4 warn 3 | leave 1 | leave 2 | fail 1 q 0 n 100 | drop 3 q 105 | drop 4 q 105 | count 0 | "
     "count 1"},
    {"RecordsQueuedAfterTheFailureWaitTheirTurn", 0,
     "send a:1, send a:1, pump, fail 1, send a:1, rmfail 1, pump",
     "id 1 | id 2 | leave 1 | fail 1 q 0 n 0 | id 3 warn 3 | drop 2 q 0 | leave 3"},
    {"AHandlerSendingAgainFromEachDropDoesNotKeepTheSweepGoing", 0,
     "send a:1, send a:1, send a:1, pump, fail 1, rmfail 1 +a:1, pump",
     "id 1 | id 2 | id 3 warn 3 | leave 1 | fail 1 q 0 n 0 | drop 2 q 0 | id 4 | drop 3 q 0 | id 5 | leave 4"},
    {"ARemovalOfAnUnknownIdDropsNothing", 0, "send a:1, rmfail 9, count a:1", "id 1 | count 1"},
    {"AStrayOutcomeChangesNothing", 0, "send a:1, ack 1, ack 7, pump, fail 1, fail 1, pump",
     "id 1 | ack 1 q 0 n 1000000 | ack 7 unknown | leave 1 | fail 1 q 0 n 0 | fail 1 q 0 n 0"},
    {"RecordsAddedDuringAVisitAreReachedInIt", 0, "send a:1, begin, next, send b:1, next, next",
     "id 1 | leave 1 | id 2 | leave 2 | end"},
    // A nested event loop can deliver an acknowledgement in the middle of a visit; the visit that
    // goes on must still send a receiver's messages in the order they were queued.
    {"OrderHoldsWhenAReceiverIsFreedInTheMiddleOfAVisit", 0,
     "send a:1, pump, send a:1, send b:1, send a:1, begin, next, ack 1, next, pump",
     "id 1 | leave 1 | id 2 | id 3 | id 4 warn 3 | leave 3 | ack 1 q 0 n 0 | end | leave 2"},
    {"AVisitStartedInsideAnotherEndsBoth", 0, "send a:1, send b:1, begin, next, begin, next, next, next",
     "id 1 | id 2 | leave 1 | leave 2 | end | end"},
    {"TheRecordUnderTheVisitMayGo", 0, "send a:1, send b:1, send c:1, pump, begin, fail 1, rmfail 1, next",
     "id 1 | id 2 | id 3 | leave 1 | leave 2 | leave 3 | fail 1 q 0 n 0 | end"},
};

INSTANTIATE_TEST_SUITE_P(SendQueue, Queue, ::testing::ValuesIn(kQueueCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
