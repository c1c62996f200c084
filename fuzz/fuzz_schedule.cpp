// Any stored schedule fields, as a document may hold them, through the first firing, the firings
// after it, the list's texts and a few ticks: a first firing is computed or refused with a
// schedule error, never anything else; no event of the eight frequencies falls due before "now",
// and the firing after a firing always lies after it (a period of 0 or less: never again); a record
// is built or refused with a schedule error (the one check of an event's fields).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "scheduler/ScheduleCore.h"

using namespace qor::scheduler;

namespace {

// The input's lines: frequency, time, date, day of month, day of week, period, then the moment
// as a fraction of the years 1900 to 2100.
std::vector<std::string> Lines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n' && lines.size() < 7)
      lines.emplace_back();
    else
      lines.back() += static_cast<char>(data[i]);
  }
  lines.resize(7);
  return lines;
}

struct Sink : IScheduleEvents {
  int fired = 0;
  void Fire(const std::string&, const std::string&) override { ++fired; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> f = Lines(data, size);
  const int32_t frequency = TryStrToInt(f[0]).value_or(static_cast<int32_t>(f[0].size()) % 10);
  const int32_t dayOfMonth = TryStrToInt(f[3]).value_or(0), dayOfWeek = TryStrToInt(f[4]).value_or(0);
  const int32_t period = TryStrToInt(f[5]).value_or(1);
  uint32_t mix = 0;
  for (char c : f[6]) mix = mix * 31 + static_cast<unsigned char>(c);
  const double now = 1.0 + (mix % 73050u) + (mix % 86400000u) / 86400000.0;  // 1900 to 2100
  const qor::platform::LocaleFormats locale;

  StoredSchedule stored{frequency, f[2], f[3], f[4], f[1], period, f[4], f[3]};
  (void)ScheduleText(stored, locale);
  (void)StoredDateText(f[2], f[3], f[4], locale);
  (void)MsTimerName(f[1]);

  double first = 0;
  try {
    first = ComputeFirstFiring(frequency, f[1], f[2], dayOfMonth, dayOfWeek, now, locale);
  } catch (const EScheduleError&) {
    return 0;
  }
  const bool known = frequency >= kOnce && frequency <= kEveryMonth;
  if (known && first < now - 1e-9) std::abort();
  double previous = first;
  for (int i = 0; i < 40 && std::isfinite(previous); ++i) {
    const double next = AdvanceFiring(frequency, period, dayOfMonth, previous, now);
    if (known && frequency != kEveryMillisecond && !(next > previous)) std::abort();
    previous = next;
  }

  ScheduleCore core;
  EventRec r;
  r.name = r.caption = "E";
  r.enabled = true;
  r.frequency = frequency;
  r.time = f[1];
  r.date = f[2];
  r.dayOfMonth = dayOfMonth;
  r.dayOfWeek = dayOfWeek;
  r.period = period;
  try {
    core.Build(r, {now, 3600}, locale);
  } catch (const EScheduleError&) {
    if (ScheduleFieldsFault({frequency, frequency == kEveryMonth ? f[3] : f[2], f[1], period}, locale, now).empty() &&
        frequency != kEveryMonth)
      std::abort();  // refused for something the check let through
    return 0;
  }
  Sink sink;
  for (int i = 0; i < 8; ++i) core.Tick({now + i * 0.5 / 86400, i < 4 ? 3600 : 7200}, sink);
  if (sink.fired > 8) std::abort();  // one firing per tick at the most
  return 0;
}
