// Event levels: every component that logs passes one of these to an event log's Add.
#pragma once

#include <cstdint>

namespace qor::eventlog {

enum TEventLevel : int32_t {
  elAlarm = -1,
  elWarning = 0,
  elInfo1 = 1,
  elInfo2 = 2,
  elInfo3 = 3,
};

}  // namespace qor::eventlog
