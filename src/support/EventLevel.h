// Event levels: what every component passes to an event log's Add, and what the event log keeps,
// filters and shows. Apart from the event log so that a control that only logs needs nothing of it.
#pragma once

#include <cstdint>

namespace qor::support {

// The values are those of the automation Add (Level); an event log stores any other value as a
// warning.
enum TEventLevel : int32_t {
  elAlarm = -1,
  elWarning = 0,
  elInfo1 = 1,  // information, levels 1 to 3; an event log shows 1 and hides 2 and 3 at first
  elInfo2 = 2,
  elInfo3 = 3,
};

}  // namespace qor::support
