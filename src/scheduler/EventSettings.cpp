/*
 * Reads a millisecond event's Period, converting a tenths-of-a-second value once (5 becomes 500)
 * and storing it with NewMsConfig set.
 */
#include "scheduler/EventSettings.h"

#include "scheduler/Schedule.h"

namespace qor::scheduler {

int32_t TEventSettings::MillisecondPeriod() {
  int32_t period = Period();
  if (!NewMsConfig()) {
    period = MillisecondsFromTenths(period);
    SetPeriod(period);
    SetNewMsConfig(true);
  }
  return period;
}

}  // namespace qor::scheduler
