// The tick: firing, catching up, disabled records, a handler that changes the list, daylight saving.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Dates.h"
#include "scheduler/ScheduleCore.h"

using namespace qor::scheduler;
using qor::scheduler::test::At;
using qor::scheduler::test::Show;
using Lines = std::vector<std::string>;

namespace {

// A default-constructed locale, passed to every Build here and in the reentry cases.
const qor::platform::LocaleFormats kLocale;
// Offsets are seconds ahead of UTC: subtracting 7200 turns the 03:00 summer reading into 01:00Z,
// as the spring test's comment shows.
constexpr int32_t kCet = 3600, kCest = 7200;  // Europe/Oslo in winter and summer
// At returns a day count, so half a second is 0.5 / 86400 of a day, about 5.79e-6.
constexpr double kTick = 0.5 / 86400;

// Name and caption are the same, and the command is "run " plus the name. Recorder strips those
// four characters, so a firing of S is logged as "S:S".
EventRec Rec(std::string name, int32_t frequency, std::string time = "-1", int32_t period = 0) {
  EventRec r;
  r.name = r.caption = std::move(name);
  r.command = "run " + r.name;
  r.enabled = true;
  r.frequency = frequency;
  r.time = std::move(time);
  r.period = period;
  return r;
}

// Records what fires; a handler may act on the core from inside a firing.
struct Recorder : IScheduleEvents {
  Lines fired;
  std::function<void(const std::string&)> onFire;
  // The firing is logged before onFire runs, so a handler that changes the list never hides its
  // own firing.
  void Fire(const std::string& name, const std::string& command) override {
    fired.push_back(name + ":" + command.substr(4));
    if (onFire) onFire(name);
  }
};

class Tick : public ::testing::Test {
 protected:
  // The reading `now` is the moment of loading; it sets the phase of periodic records and which
  // day a calendar record first falls on.
  void Build(EventRec r, const char* now, int32_t offset = kCet) {
    core.Build(std::move(r), {At(now), offset}, kLocale);
  }
  // Ticks every 500 ms from `from` for `count` ticks; gives the names fired per tick, "-" for none.
  Lines Run(const char* from, int count, int32_t offset = kCet) {
    Lines perTick;
    const double start = At(from);
    for (int i = 0; i < count; ++i) {
      // Each tick reports only its own firings.
      rec.fired.clear();
      core.Tick({start + i * kTick, offset}, rec);
      std::string line;
      // Everything from the colon on is dropped, leaving the names in firing order.
      for (const std::string& f : rec.fired) line += (line.empty() ? "" : " ") + f.substr(0, f.find(':'));
      perTick.push_back(line.empty() ? "-" : line);
    }
    return perTick;
  }
  ScheduleCore core;
  Recorder rec;
};

TEST_F(Tick, SecondsEventKeepsThePhaseOfLoading) {
  Build(Rec("S", kEverySecond, "-1", 5), "2026-03-10 10:00:00.300");
  core.Tick({At("2026-03-10 10:00:00.200"), kCet}, rec);
  EXPECT_TRUE(rec.fired.empty()) << "before loading's moment";
  core.Tick({At("2026-03-10 10:00:00.300"), kCet}, rec);
  core.Tick({At("2026-03-10 10:00:05.299"), kCet}, rec);
  core.Tick({At("2026-03-10 10:00:05.300"), kCet}, rec);
  core.Tick({At("2026-03-10 10:00:10.700"), kCet}, rec);
  EXPECT_EQ(rec.fired, (Lines{"S:S", "S:S", "S:S"}));
  EXPECT_EQ(Show(*core.NextFiring("s")), "2026-03-10 10:00:15.300") << "names ignore case";
}

// Tick k runs at 10 + 0.5k seconds and, after k firings, the next due time is k seconds. It is due
// while k <= 10 + 0.5k, that is for k <= 20, which gives 21 firings.
TEST_F(Tick, LateEventsCatchUpOncePerTick) {
  Build(Rec("S", kEverySecond, "-1", 1), "2026-03-10 10:00:00.000");
  // The thread was blocked for ten seconds: one firing per tick until the next lies ahead again.
  Lines ticks = Run("2026-03-10 10:00:10.000", 24);
  // Ticks 0 to 20 fire the eleven occurrences behind and the ten that fall due meanwhile.
  EXPECT_EQ(std::count(ticks.begin(), ticks.begin() + 21, "S"), 21) << ::testing::PrintToString(ticks);
  // Ticks 21 to 23 run at 20.5, 21.0 and 21.5 s, when the next due times are 21, 21 and 22 s.
  EXPECT_EQ((Lines{ticks.begin() + 21, ticks.end()}), (Lines{"-", "S", "-"})) << "caught up";
}

// At 16:00, S is six hours behind and D, due at 11:00 on the day of loading, is five hours behind.
// Each fires once on the first tick, and D moves to the following day rather than staying behind.
TEST_F(Tick, AClockSetForwardByHoursFiresOncePerTick) {
  Build(Rec("S", kEverySecond, "-1", 1), "2026-03-10 10:00:00.000");
  Build(Rec("D", kEveryDay, "11:00:00"), "2026-03-10 10:00:00.000");
  Lines ticks = Run("2026-03-10 16:00:00.000", 3);
  EXPECT_EQ(ticks, (Lines{"S D", "S", "S"})) << "one firing per event per tick, however far behind";
  EXPECT_EQ(Show(*core.NextFiring("D")), "2026-03-11 11:00:00.000");
}

// Loaded at 10:00:00 with a period of 10, the first occurrence is the moment of loading. The first
// tick passes it without firing and moves to 10:00:10.
TEST_F(Tick, DisabledEventsMoveOnWithoutFiring) {
  EventRec off = Rec("Off", kEverySecond, "-1", 10);
  off.enabled = false;
  Build(off, "2026-03-10 10:00:00.000");
  EXPECT_EQ(Run("2026-03-10 10:00:00.000", 2), (Lines{"-", "-"}));
  EXPECT_EQ(Show(*core.NextFiring("Off")), "2026-03-10 10:00:10.000");
  core.Find("Off")->enabled = true;
  // Enabling does not bring back the 10:00:00 occurrence that was passed over.
  EXPECT_EQ(Run("2026-03-10 10:00:01.000", 2), (Lines{"-", "-"})) << "missed occurrences stay missed";
  EXPECT_EQ(Run("2026-03-10 10:00:10.000", 1), (Lines{"Off"}));
}

// Past, at 09:00, lies before loading and never fires; Ahead falls due on the third tick, at
// 10:00:01.0.
TEST_F(Tick, OnceFiresOnceAndPastOnceNever) {
  EventRec past = Rec("Past", kOnce, "09:00:00"), ahead = Rec("Ahead", kOnce, "10:00:01");
  past.date = ahead.date = "10/03/2026";
  Build(past, "2026-03-10 10:00:00.000");
  Build(ahead, "2026-03-10 10:00:00.000");
  Lines ticks = Run("2026-03-10 10:00:00.000", 10);
  EXPECT_EQ(ticks, (Lines{"-", "-", "Ahead", "-", "-", "-", "-", "-", "-", "-"}));
}

TEST_F(Tick, OtherFrequenciesAreDueAtEveryTickAndMillisecondsNever) {
  // Odd fires on all three ticks, while Ms is never placed on the timeline.
  Build(Rec("Odd", 9), "2026-03-10 10:00:00.000");
  Build(Rec("Ms", kEveryMillisecond, "-1", 1), "2026-03-10 10:00:00.000");
  EXPECT_EQ(Run("2026-03-10 10:00:00.000", 3), (Lines{"Odd", "Odd", "Odd"}));
  EXPECT_TRUE(std::isinf(*core.NextFiring("Ms")));
}

TEST_F(Tick, ABuildThatFailsChangesNothing) {
  Build(Rec("H", kEveryHour, "20", 1), "2026-03-10 10:00:00.000");
  // "h" differs from "H" only in case, so a successful build would replace H; the throw leaves H
  // and its 10:20 firing as they were.
  EXPECT_THROW(Build(Rec("h", kEveryHour, "75"), "2026-03-10 10:00:00.000"), EScheduleError);
  ASSERT_EQ(core.Count(), 1u);
  EXPECT_EQ(Show(*core.NextFiring("H")), "2026-03-10 10:20:00.000");
  Build(Rec("h", kEveryHour, "30"), "2026-03-10 10:00:00.000");
  ASSERT_EQ(core.Count(), 1u) << "a record of the same name is replaced";
  EXPECT_EQ(core.Records()[0].name, "h");
}

TEST_F(Tick, UnsoundRecordsAreRefusedAndPeriodZeroNeverFires) {
  const char* load = "2026-03-10 10:00:00.000";
  // A negative period, the lowest int32 as a time, and INT32_MIN as a period are each refused, and
  // nothing is added.
  EXPECT_THROW(Build(Rec("Back", kEverySecond, "-1", -5), load), EScheduleError);
  EXPECT_THROW(Build(Rec("Lowest", kEveryMinute, "-2147483648", 5), load), EScheduleError);
  EXPECT_THROW(Build(Rec("Hours", kEveryHour, "20", INT32_MIN), load), EScheduleError);
  EXPECT_EQ(core.Count(), 0u);
  // Period-zero records are accepted but never fall due.
  for (int32_t f : {kEverySecond, kEveryMinute, kEveryHour})
    Build(Rec("Zero" + std::to_string(f), f, "0", 0), load);
  EventRec week = Rec("Week", kEveryWeek, "18:00");
  week.dayOfWeek = INT32_MIN;
  // A day of week of INT32_MIN is accepted and brought into range, landing three days after
  // loading, at 18:00.
  Build(week, load);
  EXPECT_EQ(Run(load, 4), (Lines{"-", "-", "-", "-"}));
  EXPECT_TRUE(std::isinf(*core.NextFiring("Zero2")));
  EXPECT_EQ(Show(*core.NextFiring("Week")), "2026-03-13 18:00:00.000") << "counted round the week";
}

// The pass looks at several due times at once: every pattern of due and not-due records in lists of
// up to nine fires exactly the due ones, in list order, wherever they stand.
TEST_F(Tick, FindsEveryDueRecordWhereverItStands) {
  const char* load = "2026-03-10 10:00:00.000";
  // 2^0 + ... + 2^9 gives 1023 lists. For example, count 3 with mask 5 (binary 101) makes R0 and
  // R2 due, so the expected line is "R0 R2".
  for (int count = 0; count <= 9; ++count) {
    for (unsigned mask = 0; mask < (1u << count); ++mask) {
      // Each pattern starts from an empty list.
      core.Clear();
      std::string expected;
      for (int i = 0; i < count; ++i) {
        const std::string name = "R" + std::to_string(i);
        if (mask & (1u << i)) {
          Build(Rec(name, kEverySecond, "-1", 1), load);  // due at once
          expected += (expected.empty() ? "" : " ") + name;
        } else {
          // Loaded at 10:00, a daily 23:00 record is not due at the single tick run at loading
          // time.
          Build(Rec(name, kEveryDay, "23:00:00"), load);
        }
      }
      ASSERT_EQ(Run(load, 1), (Lines{expected.empty() ? "-" : expected}))
          << count << " records, due mask " << mask;
    }
  }
}

// A handler that changes the list while the pass runs: each case fires A, B, C, D (all due) with
// the handler acting when the named record fires.
struct ReentryCase {
  // Used as the test name and by PrintTo.
  const char* label;
  // The name of the record whose firing triggers the action.
  const char* when;
  std::function<void(ScheduleCore&)> action;
  // The names expected on the tick at 10:00:00 and on the tick at 10:00:01.
  Lines firstTick, secondTick;
};
// gtest calls this to print the parameter, so failures show the label rather than the lambda's
// bytes.
void PrintTo(const ReentryCase& c, std::ostream* os) {
  *os << c.label;
}

class Reentry : public Tick, public ::testing::WithParamInterface<ReentryCase> {};

TEST_P(Reentry, NeitherMissesNorRepeats) {
  // All four start at loading time with a period of 1 s, so each is due on both ticks.
  for (const char* n : {"A", "B", "C", "D"}) Build(Rec(n, kEverySecond, "-1", 1), "2026-03-10 10:00:00.000");
  bool done = false;
  rec.onFire = [&](const std::string& name) {
    // done makes the action run once, on the first firing of `when`, and not again on the second
    // tick.
    if (done || name != GetParam().when) return;
    done = true;
    GetParam().action(core);
  };
  EXPECT_EQ(Run("2026-03-10 10:00:00.000", 1), GetParam().firstTick);
  EXPECT_EQ(Run("2026-03-10 10:00:01.000", 1), GetParam().secondTick);
}

// A record built during the pass goes to the end of the list and waits for the next tick, even
// when it is already due: B in RebuildsItself and E in AddsOne. A record removed or disabled
// before its turn does not fire.
INSTANTIATE_TEST_SUITE_P(
    Schedule, Reentry,
    ::testing::Values(
        ReentryCase{"RemovesALaterOne", "B", [](ScheduleCore& c) { c.Remove("C"); }, {"A B D"}, {"A B D"}},
        ReentryCase{
            "RemovesAnEarlierOne", "B", [](ScheduleCore& c) { c.Remove("A"); }, {"A B C D"}, {"B C D"}},
        ReentryCase{"RemovesItself", "B", [](ScheduleCore& c) { c.Remove("B"); }, {"A B C D"}, {"A C D"}},
        ReentryCase{
            "RebuildsItself",
            "B",
            [](ScheduleCore& c) {
              // The rebuilt B is due at 10:00:00, the tick's own time, yet the expected first tick
              // does not repeat it.
              c.Build(Rec("B", kEverySecond, "-1", 1), {At("2026-03-10 10:00:00.000"), kCet}, kLocale);
            },
            {"A B C D"},
            {"A C D B"}},
        ReentryCase{
            "AddsOne",
            "A",
            [](ScheduleCore& c) {
              c.Build(Rec("E", kEverySecond, "-1", 1), {At("2026-03-10 10:00:00.000"), kCet}, kLocale);
            },
            {"A B C D"},
            {"A B C D E"}},
        ReentryCase{"ClearsAll", "A", [](ScheduleCore& c) { c.Clear(); }, {"A"}, {"-"}},
        ReentryCase{"DisablesALaterOne",
                    "A",
                    [](ScheduleCore& c) { c.Find("D")->enabled = false; },
                    {"A B C"},
                    {"A B C"}}),
    [](const auto& row) { return std::string(row.param.label); });

// Daylight saving in Europe/Oslo: on 2026-03-29 the clock goes from 02:00 to 03:00, on 2026-10-25
// from 03:00 back to 02:00. Readings are given as the clock would give them.
struct Reading {
  // The reading as the wall clock shows it.
  const char* local;
  // The offset in force at that reading.
  int32_t offset;
};

// Works like Tick::Run but takes explicit readings, so the offset can change from one tick to the
// next.
Lines RunReadings(ScheduleCore& core, Recorder& rec, std::initializer_list<Reading> readings) {
  Lines out;
  for (const Reading& r : readings) {
    rec.fired.clear();
    core.Tick({At(r.local), r.offset}, rec);
    std::string line;
    for (const std::string& f : rec.fired) line += (line.empty() ? "" : " ") + f.substr(0, f.find(':'));
    out.push_back(line.empty() ? "-" : line);
  }
  return out;
}

TEST_F(Tick, SpringForwardSkipsNoCalendarEventAndBurstsNoPeriodicOne) {
  const char* load = "2026-03-29 01:59:59.000";
  Build(Rec("Daily0230", kEveryDay, "02:30:00"), load);
  Build(Rec("Hourly20", kEveryHour, "20", 1), load);  // due 02:20 wall, which does not exist
  // Loaded at 00:59:59Z, so the first occurrence fires at the first tick and the next falls at
  // 01:00:09Z.
  Build(Rec("Every10s", kEverySecond, "-1", 10), load);
  Lines ticks = RunReadings(core, rec,
                            {{"2026-03-29 01:59:59.500", kCet},
                             {"2026-03-29 03:00:00.000", kCest},  // 00:59:59.5Z, 01:00:00.0Z
                             {"2026-03-29 03:00:00.500", kCest},
                             {"2026-03-29 03:20:00.000", kCest}});
  EXPECT_EQ(ticks[0], "Every10s");
  EXPECT_EQ(ticks[1], "Daily0230")
      << "the missing 02:30 fires at the first tick after the gap; nothing else bursts";
  EXPECT_EQ(ticks[2], "-");
  // Every10s, behind since 01:00:09Z, fires only once. Hourly20 first falls at 01:20Z, the instant
  // 02:20 would have been.
  EXPECT_EQ(ticks[3], "Hourly20 Every10s") << "elapsed time: 01:20 UTC is 03:20 summer time";
  EXPECT_EQ(Show(*core.NextFiring("Daily0230")), "2026-03-30 02:30:00.000");
  // After firing at 01:20Z, the next hour is 02:20Z, which is 04:20 wall time.
  EXPECT_EQ(Show(*core.NextFiring("Hourly20")), "2026-03-29 04:20:00.000");
}

TEST_F(Tick, FallBackFiresTheRepeatedHourOnceForCalendarEventsAndKeepsPeriodicOnesRunning) {
  // 00:10Z; Minute has been due since loading and falls one minute further behind at each later
  // tick.
  const char* load = "2026-10-25 02:10:00.000";  // the first 02:10, summer time
  Build(Rec("Daily0230", kEveryDay, "02:30:00"), load, kCest);
  Build(Rec("Hourly40", kEveryHour, "40", 1), load, kCest);
  Build(Rec("Minute", kEveryMinute, "0", 1), load, kCest);
  Lines ticks = RunReadings(core, rec,
                            {{"2026-10-25 02:30:00.000", kCest},
                             {"2026-10-25 02:40:00.000", kCest},
                             {"2026-10-25 02:59:59.500", kCest},
                             {"2026-10-25 02:00:00.000", kCet},  // the clock goes back
                             {"2026-10-25 02:30:00.000", kCet},
                             {"2026-10-25 02:40:00.000", kCet}});
  EXPECT_EQ(ticks[0], "Daily0230 Minute");
  EXPECT_EQ(ticks[1], "Hourly40 Minute") << "catches up one minute per tick";
  EXPECT_EQ(ticks[2], "Minute");
  EXPECT_EQ(ticks[3], "Minute") << "03:00 summer time is 02:00 winter time: no hour of silence";
  // 02:30 winter time is 01:30Z, an hour after the first firing at 00:30Z, but the wall time has
  // already been used for that day.
  EXPECT_EQ(ticks[4], "Minute") << "the second 02:30 does not fire the daily event again";
  // 02:40 winter time is 01:40Z, exactly one hour after 00:40Z.
  EXPECT_EQ(ticks[5], "Hourly40 Minute") << "an hour has passed since the first 02:40";
  EXPECT_EQ(Show(*core.NextFiring("Daily0230")), "2026-10-26 02:30:00.000");
}

}  // namespace
