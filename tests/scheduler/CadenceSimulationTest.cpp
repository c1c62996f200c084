// Twenty-four simulated hours in Europe/Oslo, on a normal day and on both daylight-saving days: the
// control's own tick, every 500 ms of an injected clock, with one event of every frequency. Every due
// occurrence must fire exactly once, at the first tick at or after it, none twice, in order.
#include <sys/stat.h>
#include <cstdlib>
#include <ctime>

#include <map>
#include <optional>

#include "CadenceFixture.h"

using namespace qor::scheduler;
using namespace qor::scheduler::test;

namespace {

// Pins the process's time zone for the test and restores it after.
class PinnedZone {
 public:
  explicit PinnedZone(const char* zone) {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~PinnedZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

QDateTime Utc(const char* text) {
  const QDateTime t = QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss");
  return QDateTime(t.date(), t.time(), Qt::UTC);
}

struct DayCase {
  const char* label;
  const char* startUtc;  // local midnight
  const char* dayOfWeek;
  const char* dayOfMonth;
  // Where the calendar events fall, in UTC.
  const char* daily0230;
  const char* once0600;
  const char* weekly1200;
  const char* monthly1800;
};
void PrintTo(const DayCase& c, std::ostream* os) {
  *os << c.label;
}

class Simulation : public CadenceFixture, public ::testing::WithParamInterface<DayCase> {};

TEST_P(Simulation, EveryOccurrenceFiresOnceInOrder) {
  struct stat st {};
  if (::stat("/usr/share/zoneinfo/Europe/Oslo", &st) != 0)
    GTEST_SKIP() << "no time zone data (package tzdata)";
  PinnedZone zone("Europe/Oslo");
  const DayCase& day = GetParam();
  const QDateTime start = Utc(day.startUtc);
  QDateTime now = start;
  control->SetClock([&now] { return ReadClock(now); });
  const std::string localDate = now.toLocalTime().date().toString("dd/MM/yyyy").toStdString();
  ASSERT_EQ(now.toLocalTime().time(), QTime(0, 0)) << "the day starts at local midnight";

  ASSERT_TRUE(Add("Once", kOnce, localDate, "06:00:00", 0));
  ASSERT_TRUE(Add("Ms", kEveryMillisecond, "", "", 100));
  ASSERT_TRUE(Add("Second", kEverySecond, "", "", 7));
  ASSERT_TRUE(Add("Minute", kEveryMinute, "", "30", 5));
  ASSERT_TRUE(Add("Hour", kEveryHour, "", "15", 2));
  ASSERT_TRUE(Add("Daily", kEveryDay, "", "02:30:00", 0));
  ASSERT_TRUE(Add("Weekly", kEveryWeek, day.dayOfWeek, "12:00:00", 0));
  ASSERT_TRUE(Add("Monthly", kEveryMonth, day.dayOfMonth, "18:00:00", 0));
  control->Timers()->findChild<QTimer*>("xMs")->stop();  // its own timer is not part of this run
  rec.Take();

  // Firing times per event, in milliseconds since the start.
  std::map<std::string, std::vector<int64_t>> fired;
  rec.onScheduled = [&](const std::string& name) { fired[name].push_back(start.msecsTo(now)); };
  constexpr int64_t kDay = 24 * 3600 * 1000, kTick = 500;
  for (int64_t t = 0; t <= kDay; t += kTick) {
    now = start.addMSecs(t);
    Tick();
  }

  // Expected: the first tick at or after each occurrence.
  auto atTick = [](int64_t ms) { return (ms + kTick - 1) / kTick * kTick; };
  auto every = [&](int64_t first, int64_t period) {
    std::vector<int64_t> v;
    for (int64_t t = first; t <= kDay; t += period) v.push_back(atTick(t));
    return v;
  };
  auto once = [&](const char* utc) { return std::vector<int64_t>{atTick(start.msecsTo(Utc(utc)))}; };
  EXPECT_EQ(fired["Second"], every(0, 7000));
  EXPECT_EQ(fired["Minute"], every(30'000, 5 * 60'000));
  EXPECT_EQ(fired["Hour"], every(15 * 60'000, 2 * 3600'000));
  EXPECT_EQ(fired["Daily"], once(day.daily0230));
  EXPECT_EQ(fired["Once"], once(day.once0600));
  EXPECT_EQ(fired["Weekly"], once(day.weekly1200));
  EXPECT_EQ(fired["Monthly"], once(day.monthly1800));
  EXPECT_TRUE(fired["Ms"].empty()) << "millisecond events have their own timers";
  for (const Lines::value_type& line : rec.events) EXPECT_EQ(line.rfind("Scheduled", 0), 0u) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Cadence, Simulation,
    ::testing::Values(DayCase{"NormalDay", "2026-03-09 23:00:00", "2", "10", "2026-03-10 01:30:00",
                              "2026-03-10 05:00:00", "2026-03-10 11:00:00", "2026-03-10 17:00:00"},
                      // 02:00 becomes 03:00: the daily 02:30 fires at 03:00, the first moment after the gap.
                      DayCase{"SpringForward", "2026-03-28 23:00:00", "7", "29", "2026-03-29 01:00:00",
                              "2026-03-29 04:00:00", "2026-03-29 10:00:00", "2026-03-29 16:00:00"},
                      // 03:00 becomes 02:00 again: the daily 02:30 fires the first time only.
                      DayCase{"FallBack", "2026-10-24 22:00:00", "7", "25", "2026-10-25 00:30:00",
                              "2026-10-25 05:00:00", "2026-10-25 11:00:00", "2026-10-25 17:00:00"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(ClockReading, FollowsTheZonesOffset) {
  struct stat st {};
  if (::stat("/usr/share/zoneinfo/Europe/Oslo", &st) != 0)
    GTEST_SKIP() << "no time zone data (package tzdata)";
  PinnedZone zone("Europe/Oslo");
  ClockReading before = ReadClock(Utc("2026-03-29 00:59:59"));
  ClockReading after = ReadClock(Utc("2026-03-29 01:00:00"));
  EXPECT_EQ(Show(before.now) + " " + std::to_string(before.utcOffsetSeconds), "2026-03-29 01:59:59.000 3600");
  EXPECT_EQ(Show(after.now) + " " + std::to_string(after.utcOffsetSeconds), "2026-03-29 03:00:00.000 7200");
}

}  // namespace
