// The schedule's arithmetic and texts, one table per behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Dates.h"
#include "platform/resources/Resources.h"
#include "scheduler/Schedule.h"

using namespace qor::scheduler;
using qor::platform::LocaleFormats;
using qor::scheduler::test::At;
using qor::scheduler::test::Show;

namespace {

// Checks the scheduler's pure functions against tables: first due times computed from an event's
// stored fields and now, later due times stepped from the previous one, the field check, the
// Scheduled column's text, and the order of the list. Each behaviour is a parameterised suite
// whose rows carry a label, which serves both as the test name and as what PrintTo shows on
// failure. At turns a timestamp text into the numeric time the scheduler works in, and Show prints
// one back with milliseconds, so rows read and fail as calendar times. Suites whose results depend
// on the interface language derive from English. kLocale is default-constructed, and every date
// and time text in the tables follows its formats.
const LocaleFormats kLocale;  // dd/mm/yyyy, hh:nn:ss

// Fixture that pins the interface language to English for each test and sets it back to 0
// afterwards, so texts compared with English literals depend neither on the machine nor on an
// earlier test.
class English : public ::testing::Test {
 protected:
  English() { qor::platform::SetUiLanguageForTesting(qor::platform::kLanguageEnglish); }
  // Resetting in the destructor runs even after a failed assertion has ended the test body, so the
  // language set here never reaches later suites.
  ~English() override { qor::platform::SetUiLanguageForTesting(0); }
};

// First firings. 2026-03-10 is a Tuesday, 2026-03-08 a Sunday.
struct FirstCase {
  const char* label;
  // A k* frequency constant, or any other number to exercise the row that falls back to now.
  int32_t frequency;
  // Its meaning follows the frequency: a clock time for once, day and week rows, seconds past the
  // minute for minute rows, minutes past the hour for hour rows, and unread for millisecond and
  // second rows.
  const char* time;
  // A date in kLocale's short format; only once rows use it.
  const char* date;
  // dayOfMonth counts from 1 for monthly rows; dayOfWeek runs from 1 for Monday to 7 for Sunday,
  // and 0 is also taken as Sunday (WeekZeroIsSunday).
  int32_t dayOfMonth, dayOfWeek;
  // now is the moment the first firing is measured from, and first is the expected result, both in
  // the full form with milliseconds.
  const char* now;
  const char* first;
};
// Lets gtest print a failing row as its label instead of a dump of the struct's bytes.
void PrintTo(const FirstCase& c, std::ostream* os) {
  *os << c.label;
}

class FirstFiring : public English, public ::testing::WithParamInterface<FirstCase> {};

TEST_P(FirstFiring, IsMeasuredFromNow) {
  const FirstCase& c = GetParam();
  // The fields go in as stored texts and the result is shown as a timestamp, so a mismatch prints
  // two readable times.
  EXPECT_EQ(
      Show(ComputeFirstFiring(c.frequency, c.time, c.date, c.dayOfMonth, c.dayOfWeek, At(c.now), kLocale)),
      c.first);
}

// Where equality counts: a due time equal to now is taken for once, minute and month rows but
// moved on for hour and day rows. A past once time moves forward 1000 months, so 2026-03-10
// 09:59:59 becomes 2109-07-10, 83 years and 4 months on. Minute rows keep now's milliseconds, so
// 10:15:40.250 with 30 gives 10:16:30.250. A monthly day beyond the month's end takes its last
// day: April 30 for 31, February 28 for 30. Millisecond, second and unknown frequencies such as 9
// fire at now.
INSTANTIATE_TEST_SUITE_P(
    Schedule, FirstFiring,
    ::testing::Values(FirstCase{"OnceAhead", kOnce, "02:00:00", "24/12/2030", 0, 0, "2026-03-10 10:00:00.000",
                                "2030-12-24 02:00:00.000"},
                      FirstCase{"OnceAtNowStillFires", kOnce, "10:00:00", "10/03/2026", 0, 0,
                                "2026-03-10 10:00:00.000", "2026-03-10 10:00:00.000"},
                      FirstCase{"OncePastMovesOn1000Months", kOnce, "09:59:59", "10/03/2026", 0, 0,
                                "2026-03-10 10:00:00.000", "2109-07-10 09:59:59.000"},
                      FirstCase{"MillisecondIsNow", kEveryMillisecond, "", "", 0, 0,
                                "2026-03-10 10:00:00.300", "2026-03-10 10:00:00.300"},
                      FirstCase{"SecondIsNow", kEverySecond, "-1", "", 0, 0, "2026-03-10 10:00:00.300",
                                "2026-03-10 10:00:00.300"},
                      FirstCase{"MinuteNextMinute", kEveryMinute, "30", "", 0, 0, "2026-03-10 10:15:40.250",
                                "2026-03-10 10:16:30.250"},
                      FirstCase{"MinuteAtOnce", kEveryMinute, "30", "", 0, 0, "2026-03-10 10:15:30.000",
                                "2026-03-10 10:15:30.000"},
                      FirstCase{"MinuteLaterThisMinute", kEveryMinute, "50", "", 0, 0,
                                "2026-03-10 10:15:40.000", "2026-03-10 10:15:50.000"},
                      FirstCase{"HourThisHour", kEveryHour, "20", "", 0, 0, "2026-03-10 10:05:00.000",
                                "2026-03-10 10:20:00.000"},
                      FirstCase{"HourReachedTakesNext", kEveryHour, "20", "", 0, 0, "2026-03-10 10:20:00.000",
                                "2026-03-10 11:20:00.000"},
                      FirstCase{"HourPastTakesNext", kEveryHour, "20", "", 0, 0, "2026-03-10 10:45:00.000",
                                "2026-03-10 11:20:00.000"},
                      FirstCase{"HourAfter23IsTomorrow", kEveryHour, "20", "", 0, 0,
                                "2026-03-10 23:30:00.000", "2026-03-11 00:20:00.000"},
                      FirstCase{"HourAfterMidnight", kEveryHour, "20", "", 0, 0, "2026-03-10 00:10:00.000",
                                "2026-03-10 00:20:00.000"},
                      FirstCase{"DayAtExactlyTIsTomorrow", kEveryDay, "08:00:00", "", 0, 0,
                                "2026-03-10 08:00:00.000", "2026-03-11 08:00:00.000"},
                      FirstCase{"DayAhead", kEveryDay, "08:00:00", "", 0, 0, "2026-03-10 07:59:59.999",
                                "2026-03-10 08:00:00.000"},
                      FirstCase{"WeekSundayAfterTime", kEveryWeek, "18:00", "", 0, 7,
                                "2026-03-08 19:00:00.000", "2026-03-15 18:00:00.000"},
                      FirstCase{"WeekSundayBeforeTime", kEveryWeek, "18:00", "", 0, 7,
                                "2026-03-08 17:00:00.000", "2026-03-08 18:00:00.000"},
                      FirstCase{"WeekFromSaturday", kEveryWeek, "18:00", "", 0, 7, "2026-03-07 23:00:00.000",
                                "2026-03-08 18:00:00.000"},
                      FirstCase{"WeekMondayFromTuesday", kEveryWeek, "06:00:00", "", 0, 1,
                                "2026-03-10 05:00:00.000", "2026-03-16 06:00:00.000"},
                      FirstCase{"WeekZeroIsSunday", kEveryWeek, "18:00", "", 0, 0, "2026-03-08 19:00:00.000",
                                "2026-03-15 18:00:00.000"},
                      FirstCase{"MonthNextMonth", kEveryMonth, "10:00:00", "", 5, 0,
                                "2026-03-20 08:00:00.000", "2026-04-05 10:00:00.000"},
                      FirstCase{"MonthToday", kEveryMonth, "10:00:00", "", 5, 0, "2026-03-05 09:00:00.000",
                                "2026-03-05 10:00:00.000"},
                      FirstCase{"MonthAtExactlyTIsToday", kEveryMonth, "10:00:00", "", 5, 0,
                                "2026-03-05 10:00:00.000", "2026-03-05 10:00:00.000"},
                      FirstCase{"MonthDecemberToJanuary", kEveryMonth, "10:00:00", "", 5, 0,
                                "2026-12-06 00:00:00.000", "2027-01-05 10:00:00.000"},
                      FirstCase{"Month31InAprilTakesThe30th", kEveryMonth, "10:00:00", "", 31, 0,
                                "2026-04-10 00:00:00.000", "2026-04-30 10:00:00.000"},
                      FirstCase{"Month31AfterApril30", kEveryMonth, "10:00:00", "", 31, 0,
                                "2026-04-30 11:00:00.000", "2026-05-31 10:00:00.000"},
                      FirstCase{"Month30FromJanuary31ToFebruary", kEveryMonth, "10:00:00", "", 30, 0,
                                "2026-01-31 00:00:00.000", "2026-02-28 10:00:00.000"},
                      FirstCase{"OtherFrequencyIsNow", 9, "", "", 0, 0, "2026-03-10 10:00:00.300",
                                "2026-03-10 10:00:00.300"}),
    [](const auto& row) { return std::string(row.param.label); });

// A set of fields that ComputeFirstFiring must refuse, with the exact text of the EScheduleError
// it should throw.
struct FailCase {
  const char* label;
  int32_t frequency;
  const char* time;
  const char* date;
  // Only monthly rows read it; the weekday passed in the test is always 1.
  int32_t dayOfMonth;
  const char* message;
};
void PrintTo(const FailCase& c, std::ostream* os) {
  *os << c.label;
}

class FirstFiringFails : public English, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FirstFiringFails, SaysWhatIsWrong) {
  const FailCase& c = GetParam();
  try {
    // Now is the same for every row, since only the checks of the fields are exercised; At also
    // reads a time without seconds.
    ComputeFirstFiring(c.frequency, c.time, c.date, c.dayOfMonth, 1, At("2026-03-10 10:00"), kLocale);
    // Reached only when nothing was thrown, so quietly accepting bad fields fails the row; an
    // exception of any other type escapes the try and gtest reports it as an error.
    FAIL() << "no failure";
  } catch (const EScheduleError& e) {
    EXPECT_STREQ(e.what(), c.message);
  }
}

// As in every suite here, the last argument names each test after its row's label, so labels must
// stay unique and made of letters, digits and underscores. Messages quote the field as given, an
// empty date included; hour rows check minutes against 0 to 59, a day row rejects '-1' as a time,
// and a month day of 0 or 32 fails its 1 to 31 check.
INSTANTIATE_TEST_SUITE_P(
    Schedule, FirstFiringFails,
    ::testing::Values(
        FailCase{"OnceTime", kOnce, "25:00", "24/12/2030", 0, "'25:00' is not a valid time"},
        FailCase{"OnceDateMissing", kOnce, "10:00", "", 0, "'' is not a valid date"},
        FailCase{"OnceDateDoesNotExist", kOnce, "10:00", "31/02/2030", 0, "'31/02/2030' is not a valid date"},
        FailCase{"MinuteNotANumber", kEveryMinute, "1a", "", 0, "'1a' is not a valid integer value"},
        FailCase{"Hour60", kEveryHour, "60", "", 0, "Minute past the hour 60 is not from 0 to 59"},
        FailCase{"HourNegative", kEveryHour, "-1", "", 0, "Minute past the hour -1 is not from 0 to 59"},
        FailCase{"DayTime", kEveryDay, "-1", "", 0, "'-1' is not a valid time"},
        FailCase{"WeekTime", kEveryWeek, "noon", "", 0, "'noon' is not a valid time"},
        FailCase{"MonthDay0", kEveryMonth, "10:00", "", 0, "Day of month 0 is not from 1 to 31"},
        FailCase{"MonthDay32", kEveryMonth, "10:00", "", 32, "Day of month 32 is not from 1 to 31"}),
    [](const auto& row) { return std::string(row.param.label); });

// Advancing from the previous due time.
struct AdvanceCase {
  const char* label;
  // period counts units between firings for second, minute and hour rows; dayOfMonth is the wanted
  // day for monthly rows, which the previous due time may fall short of.
  int32_t frequency, period, dayOfMonth;
  const char* previous;
  const char* next;
};
void PrintTo(const AdvanceCase& c, std::ostream* os) {
  *os << c.label;
}

class Advance : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(Advance, MovesOnFromThePreviousDueTime) {
  const AdvanceCase& c = GetParam();
  // Now is 2026-06-01 12:00 for every row; only rows that fire at now, millisecond and unknown
  // frequencies, take their result from it, while the rest step from previous.
  EXPECT_EQ(Show(AdvanceFiring(c.frequency, c.period, c.dayOfMonth, At(c.previous), At("2026-06-01 12:00"))),
            c.next);
}

// Calendar steps keep the time of day and cross year ends (Day, Month). A wanted day 31 is cut to
// the month's length, 28 or 29 in February, and returns to 31 from February 28, since dayOfMonth
// rather than previous's day sets the target. Second, minute and hour steps multiply period by the
// unit and keep the milliseconds: 10:16:30.250 plus 5 minutes is 10:21:30.250, and 23:20 plus 2
// hours is 01:20 the next day.
INSTANTIATE_TEST_SUITE_P(
    Schedule, Advance,
    ::testing::Values(
        AdvanceCase{"Once1000Months", kOnce, 0, 0, "2026-03-10 10:00:00.000", "2109-07-10 10:00:00.000"},
        AdvanceCase{"MillisecondIsNow", kEveryMillisecond, 500, 0, "2026-03-10 10:00:00.000",
                    "2026-06-01 12:00:00.000"},
        AdvanceCase{"Seconds", kEverySecond, 5, 0, "2026-03-10 10:00:00.300", "2026-03-10 10:00:05.300"},
        AdvanceCase{"Minutes", kEveryMinute, 5, 0, "2026-03-10 10:16:30.250", "2026-03-10 10:21:30.250"},
        AdvanceCase{"Hours", kEveryHour, 2, 0, "2026-03-10 23:20:00.000", "2026-03-11 01:20:00.000"},
        AdvanceCase{"Day", kEveryDay, 0, 0, "2026-12-31 08:00:00.000", "2027-01-01 08:00:00.000"},
        AdvanceCase{"Week", kEveryWeek, 0, 0, "2026-03-08 18:00:00.000", "2026-03-15 18:00:00.000"},
        AdvanceCase{"Month", kEveryMonth, 0, 5, "2026-12-05 10:00:00.000", "2027-01-05 10:00:00.000"},
        AdvanceCase{"Month31ToShortFebruary", kEveryMonth, 0, 31, "2026-01-31 10:00:00.000",
                    "2026-02-28 10:00:00.000"},
        AdvanceCase{"Month31ToLeapFebruary", kEveryMonth, 0, 31, "2028-01-31 10:00:00.000",
                    "2028-02-29 10:00:00.000"},
        AdvanceCase{"Month31BackTo31AfterFebruary", kEveryMonth, 0, 31, "2026-02-28 10:00:00.000",
                    "2026-03-31 10:00:00.000"},
        AdvanceCase{"Month31To30", kEveryMonth, 0, 31, "2026-03-31 10:00:00.000", "2026-04-30 10:00:00.000"},
        AdvanceCase{"OtherIsNow", 12, 0, 0, "2026-03-10 10:00:00.000", "2026-06-01 12:00:00.000"}),
    [](const auto& row) { return std::string(row.param.label); });

// 86400 one-second steps must land exactly on the next midnight with its .300 milliseconds, and
// then 14400 three-second steps, 43200 seconds, exactly on noon, so repeated addition on the
// numeric time must gather no rounding error over about a hundred thousand steps.
TEST(Advance, AHundredThousandPeriodsDoNotDrift) {
  double t = At("2026-03-10 00:00:00.300");
  // Passing 0 as now is harmless here, because second steps ignore now, as the Seconds row of the
  // Advance table shows.
  for (int i = 0; i < 86400; ++i) t = AdvanceFiring(kEverySecond, 1, 0, t, 0);
  EXPECT_EQ(Show(t), "2026-03-11 00:00:00.300");
  for (int i = 0; i < 14400; ++i) t = AdvanceFiring(kEverySecond, 3, 0, t, 0);
  EXPECT_EQ(Show(t), "2026-03-11 12:00:00.300");
}

// Infinity stands for a once event with no later firing, and advancing infinity must give infinity
// again rather than NaN or a finite time.
TEST(Advance, NeverStaysNever) {
  // 9990 plus 1000 months lies beyond year 9999, so there is no next firing.
  const double never = AdvanceFiring(kOnce, 0, 0, At("9990-01-01"), 0);
  EXPECT_TRUE(std::isinf(never));
  EXPECT_TRUE(std::isinf(AdvanceFiring(kOnce, 0, 0, never, 0)));
  EXPECT_TRUE(std::isinf(ComputeFirstFiring(kOnce, "10:00", "01/01/1900", 0, 0, At("2026-03-10"), kLocale)))
      << "a moment more than 1000 months back would still be past after the shift";
}

// The one check of an event's fields, shared by SetScheduledEvent, loading and the edit dialog.
struct FieldsCase {
  const char* label;
  int32_t frequency;
  // For once rows a date; for weekly and monthly rows this text carries the weekday or the day of
  // month.
  const char* date;
  const char* time;
  int32_t period;
  // Whether the fields should pass, that is whether ScheduleFieldsFault returns an empty text.
  bool sound;
};
void PrintTo(const FieldsCase& c, std::ostream* os) {
  *os << c.label;
}

class FieldCheck : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(FieldCheck, MakeAScheduleOrSayWhy) {
  const FieldsCase& c = GetParam();
  // The brace list fills the first parameter's fields in the order frequency, date, time, period,
  // so a change in that order would swap the texts without a compile error.
  const std::string fault =
      ScheduleFieldsFault({c.frequency, c.date, c.time, c.period}, kLocale, At("2026-03-10 10:00"));
  // The returned text is streamed on failure, so an unexpected refusal shows its reason.
  EXPECT_EQ(fault.empty(), c.sound) << fault;
}

// Once dates take any separator (24-12.2030); a negative period fails for millisecond and second
// rows, and for hour rows INT32_MIN fails while INT32_MAX passes; minute and hour times must lie
// from 0 to 59; weekly rows take any weekday text; a monthly day of 0 passes this check although
// ComputeFirstFiring refuses it, while 32 fails; an unknown frequency such as 11 passes even with
// a negative period.
INSTANTIATE_TEST_SUITE_P(
    Schedule, FieldCheck,
    ::testing::Values(FieldsCase{"OnceAnySeparator", kOnce, "24-12.2030", "02:00:00", 0, true},
                      FieldsCase{"OnceNoDate", kOnce, "", "02:00:00", 0, false},
                      FieldsCase{"OnceBadTime", kOnce, "24/12/2030", "25:00", 0, false},
                      FieldsCase{"MsZero", kEveryMillisecond, "", "", 0, true},
                      FieldsCase{"MsNegative", kEveryMillisecond, "", "", -1, false},
                      FieldsCase{"SecondZero", kEverySecond, "", "", 0, true},
                      FieldsCase{"SecondNegative", kEverySecond, "", "", -5, false},
                      FieldsCase{"MinuteTimeLowest", kEveryMinute, "", "-2147483648", 1, false},
                      FieldsCase{"MinuteTime59", kEveryMinute, "", "59", 1, true},
                      FieldsCase{"MinuteTime60", kEveryMinute, "", "60", 1, false},
                      FieldsCase{"HourPeriodLowest", kEveryHour, "", "20", INT32_MIN, false},
                      FieldsCase{"HourPeriodHighest", kEveryHour, "", "20", INT32_MAX, true},
                      FieldsCase{"HourTime60", kEveryHour, "", "60", 1, false},
                      FieldsCase{"DayNoTime", kEveryDay, "", "-1", 0, false},
                      FieldsCase{"WeekAnyDay", kEveryWeek, "-2147483648", "18:00", 0, true},
                      FieldsCase{"MonthDay0", kEveryMonth, "0", "08:00", 0, true},
                      FieldsCase{"MonthDay32", kEveryMonth, "32", "08:00", 0, false},
                      FieldsCase{"OtherFrequency", 11, "", "", -7, true}),
    [](const auto& row) { return std::string(row.param.label); });

// Extreme values: a first firing is never before now, and the firing after it is later still (or
// never); no arithmetic overflows (the sanitizer build checks the "no").
struct ExtremeCase {
  const char* label;
  int32_t frequency, period;
  const char* time;
  int32_t dayOfMonth, dayOfWeek;
};
void PrintTo(const ExtremeCase& c, std::ostream* os) {
  *os << c.label;
}

class Extremes : public ::testing::TestWithParam<ExtremeCase> {};

// Every row fires first from a moment with .300 milliseconds; the date is read only by the once
// row.
TEST_P(Extremes, NeitherGoBackNorOverflow) {
  const ExtremeCase& c = GetParam();
  const double now = At("2026-03-10 10:00:00.300");
  double first = 0;
  try {
    first = ComputeFirstFiring(c.frequency, c.time, "24/12/2030", c.dayOfMonth, c.dayOfWeek, now, kLocale);
  } catch (const EScheduleError&) {
    return;  // refused: never scheduled
  }
  // Holds for every accepted row, including those whose fields sit at the int32 limits.
  ASSERT_GE(first, now);
  double previous = first;
  // At most three steps, stopping as soon as a step gives infinity, because a step from infinity
  // gives infinity again and would fail the strictly-greater check.
  for (int i = 0; i < 3 && std::isfinite(previous); ++i) {
    const double next = AdvanceFiring(c.frequency, c.period, c.dayOfMonth, previous, now);
    // NaN is tested on its own so a NaN step is reported as such, not only as an ordering failure,
    // since every comparison with NaN is false.
    ASSERT_FALSE(std::isnan(next));
    ASSERT_GT(next, previous) << "step " << i;
    previous = next;
  }
}

// Each row pushes one int32 field to a limit. A row refused with EScheduleError ends without
// failing, so what the suite demands is only that accepted rows move forward. Rows with a period
// of 0 or below pass because their step gives infinity, which is greater than any first firing and
// ends the loop.
INSTANTIATE_TEST_SUITE_P(
    Schedule, Extremes,
    ::testing::Values(ExtremeCase{"SecondPeriodHighest", kEverySecond, INT32_MAX, "-1", 0, 0},
                      ExtremeCase{"SecondPeriodLowest", kEverySecond, INT32_MIN, "-1", 0, 0},
                      ExtremeCase{"SecondPeriodZero", kEverySecond, 0, "-1", 0, 0},
                      ExtremeCase{"MinuteTimeLowest", kEveryMinute, 1, "-2147483648", 0, 0},
                      ExtremeCase{"MinuteTimeHighest", kEveryMinute, 1, "2147483647", 0, 0},
                      ExtremeCase{"MinutePeriodLowest", kEveryMinute, INT32_MIN, "30", 0, 0},
                      ExtremeCase{"HourPeriodHighest", kEveryHour, INT32_MAX, "20", 0, 0},
                      ExtremeCase{"HourPeriodLowest", kEveryHour, INT32_MIN, "20", 0, 0},
                      ExtremeCase{"HourTimeLowest", kEveryHour, 1, "-2147483648", 0, 0},
                      ExtremeCase{"WeekDayLowest", kEveryWeek, 0, "18:00", 0, INT32_MIN},
                      ExtremeCase{"WeekDayHighest", kEveryWeek, 0, "18:00", 0, INT32_MAX},
                      ExtremeCase{"MonthDayLowest", kEveryMonth, 0, "10:00", INT32_MIN, 0},
                      ExtremeCase{"MonthDayHighest", kEveryMonth, 0, "10:00", INT32_MAX, 0},
                      ExtremeCase{"OnceFarAhead", kOnce, INT32_MIN, "23:59:59", 0, 0}),
    [](const auto& row) { return std::string(row.param.label); });

// A step that would cross the end of year 9999 gives infinity; the messages record that a period
// of 0 or below gives infinity too.
TEST(Advance, PeriodsReachingPastTheCalendarAreNever) {
  const double start = At("9999-12-31 23:00:00");
  EXPECT_TRUE(std::isinf(AdvanceFiring(kEveryHour, 2, 0, start, 0)));
  EXPECT_TRUE(std::isinf(AdvanceFiring(kEverySecond, 0, 0, start, 0))) << "period 0 never fires again";
  EXPECT_TRUE(std::isinf(AdvanceFiring(kEveryMinute, -5, 0, start, 0))) << "nor does a negative one";
}

TEST_F(English, TimerNamesSuffixesAndNumbers) {
  // MsTimerName puts an x in front and replaces each character other than an ASCII letter or digit
  // with an underscore, so an empty name still gives "x".
  EXPECT_EQ(MsTimerName("Back-up 1.\xf8z"), "xBack_up_1__z");
  EXPECT_EQ(MsTimerName(""), "x");

  // 11, 12 and 13 within each hundred take th and the rest follow the last digit: 112 gives th,
  // 101 gives st, 0 gives th, and the sign is ignored, so -2 gives nd.
  const std::pair<int64_t, const char*> ordinals[] = {
      {1, "st"},  {2, "nd"},  {3, "rd"},   {4, "th"},   {11, "th"},  {12, "th"}, {13, "th"}, {21, "st"},
      {22, "nd"}, {23, "rd"}, {101, "st"}, {111, "th"}, {112, "th"}, {0, "th"},  {-2, "nd"}};
  for (auto [n, suffix] : ordinals) EXPECT_STREQ(OrdinalSuffix(n), suffix) << n;
  // DayOfMonthSuffix works on the stored text, so "01" and a non-number such as "x" both give th,
  // while "1" gives st.
  const std::pair<const char*, const char*> days[] = {{"1", "st"},  {"21", "st"}, {"31", "st"}, {"2", "nd"},
                                                      {"22", "nd"}, {"3", "rd"},  {"23", "rd"}, {"11", "th"},
                                                      {"01", "th"}, {"13", "th"}, {"x", "th"}};
  for (auto [d, suffix] : days) EXPECT_STREQ(DayOfMonthSuffix(d), suffix) << d;

  EXPECT_EQ(FrequencyName(kOnce), "Once");
  EXPECT_EQ(FrequencyName(kEveryMonth), "Every month");
  // A frequency outside the known set gives an empty name, not an error.
  EXPECT_EQ(FrequencyName(8), "");
  // MillisecondsFromTenths multiplies by 100 and stops at INT32_MAX: INT32_MAX / 10 is 214748364,
  // which times 100 would be 21474836400, so the result is clamped.
  EXPECT_EQ(MillisecondsFromTenths(5), 500);
  EXPECT_EQ(MillisecondsFromTenths(INT32_MAX / 10), INT32_MAX);
}

TEST(StoredDates, WriteTwoDigitsAndReadInTheShortFormat) {
  // StoredDateOf writes day and month as two digits and the year as four.
  StoredDate d = StoredDateOf(At("2030-12-04 10:00"));
  EXPECT_EQ(d.day + "|" + d.month + "|" + d.year, "04|12|2030");
  EXPECT_EQ(StoredDateText("24", "12", "2030", kLocale), "24/12/2030");
  // StoredDateText follows the locale's short format, so m/d/yyyy gives 12/4/2030 with no padding;
  // parts that make no real date, -1, 0 or 31 February, give an empty text.
  LocaleFormats us;
  us.shortDateFormat = "m/d/yyyy";
  EXPECT_EQ(StoredDateText("04", "12", "2030", us), "12/4/2030");
  EXPECT_EQ(StoredDateText("-1", "-1", "-1", kLocale), "");
  EXPECT_EQ(StoredDateText("0", "0", "0", kLocale), "");
  EXPECT_EQ(StoredDateText("31", "02", "2030", kLocale), "");
}

// The Scheduled column.
struct TextCase {
  const char* label;
  // The stored form of an event: frequency; day, month and year texts; the time text; period; then
  // the weekday and day-of-month texts.
  StoredSchedule schedule;
  const char* text;
};
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.label;
}

class Text : public English, public ::testing::WithParamInterface<TextCase> {};

TEST_P(Text, ShowsTheSchedule) {
  EXPECT_EQ(ScheduleText(GetParam().schedule, kLocale), GetParam().text);
}

// Builds a stored schedule with a 0/0/0 date and -1 weekday and day of month unless given, for
// rows where only frequency, period and time matter.
StoredSchedule S(int32_t frequency, int32_t period, std::string time, std::string dayOfWeek = "-1",
                 std::string dayOfMonth = "-1") {
  return {frequency, "0", "0", "0", std::move(time), period, std::move(dayOfWeek), std::move(dayOfMonth)};
}

// Periods of 1 and 2 are written as words and larger ones as ordinals (500th, 22nd); minute and
// hour rows add the offset past the unit; a day's time is shown as hh:nn:ss, so 2:0 gives
// 02:00:00, but an unreadable time stays as stored; a weekday outside 1 to 7 such as 9 prints as
// 0; a once row without a date shows only its time, and an unknown frequency gives an empty text.
INSTANTIATE_TEST_SUITE_P(
    Schedule, Text,
    ::testing::Values(
        TextCase{"Once", {kOnce, "24", "12", "2030", "02:00:00", 0, "-1", "-1"}, "24/12/2030 at 02:00:00"},
        TextCase{"OnceWithoutDate", {kOnce, "-1", "-1", "-1", "02:00:00", 0, "-1", "-1"}, "at 02:00:00"},
        TextCase{"Millisecond1", S(kEveryMillisecond, 1, "-1"), "Every millisecond"},
        TextCase{"Millisecond2", S(kEveryMillisecond, 2, "-1"), "Every two milliseconds"},
        TextCase{"Millisecond500", S(kEveryMillisecond, 500, "-1"), "Every 500th millisecond"},
        TextCase{"Second1", S(kEverySecond, 1, "-1"), "Every second"},
        TextCase{"Second2", S(kEverySecond, 2, "-1"), "Every two seconds"},
        TextCase{"Second11", S(kEverySecond, 11, "-1"), "Every 11th second"},
        TextCase{"Second22", S(kEverySecond, 22, "-1"), "Every 22nd second"},
        TextCase{"Minute1", S(kEveryMinute, 1, "30"), "Every minute, 30 second past the minute"},
        TextCase{"Minute5", S(kEveryMinute, 5, "30"), "Every 5th minute, 30 second past the minute"},
        TextCase{"Hour1", S(kEveryHour, 1, "20"), "Every hour, 20 minute past the hour"},
        TextCase{"Hour23", S(kEveryHour, 23, "20"), "Every 23rd hour, 20 minute past the hour"},
        TextCase{"DayShowsHhNnSs", S(kEveryDay, 0, "2:0"), "Every day at 02:00:00"},
        TextCase{"DayUnreadableAsStored", S(kEveryDay, 0, "-1"), "Every day at -1"},
        TextCase{"Week", S(kEveryWeek, 0, "18:00:00", "1"), "Every Monday at 18:00:00"},
        TextCase{"WeekSunday", S(kEveryWeek, 0, "18:00:00", "7"), "Every Sunday at 18:00:00"},
        TextCase{"WeekOutOfRange", S(kEveryWeek, 0, "18:00:00", "9"), "Every 0 at 18:00:00"},
        TextCase{"Month21", S(kEveryMonth, 0, "08:00:00", "-1", "21"), "Every 21st at 08:00:00"},
        TextCase{"Month11", S(kEveryMonth, 0, "08:00:00", "-1", "11"), "Every 11th at 08:00:00"},
        TextCase{"OtherIsEmpty", S(8, 0, "08:00:00"), ""}),
    [](const auto& row) { return std::string(row.param.label); });

// This test has no English fixture, so it sets the language itself and restores 0 at the end;
// EXPECT_EQ does not return on failure, so the reset is reached even when a text differs.
TEST(TextNorwegian, FollowsTheUserInterfaceLanguage) {
  qor::platform::SetUiLanguageForTesting(qor::platform::kLanguageNorwegian);
  EXPECT_EQ(ScheduleText(S(kEveryMinute, 5, "30"), kLocale), "Hver 5. minutt, 30 sekunder over minuttet");
  EXPECT_EQ(ScheduleText(S(kEveryWeek, 0, "18:00:00", "6"), kLocale), "Hver l\xf8rdag kl. 18:00:00");
  EXPECT_EQ(FrequencyName(kOnce), "\xc9n gang");
  qor::platform::SetUiLanguageForTesting(0);
}

// The list's order.
struct OrderCase {
  const char* label;
  // Each event's stored order, in reading order; -1 marks an event without one.
  std::vector<int32_t> orders;
  // Expected indices into orders, top of the list first.
  std::vector<std::size_t> list;
};
void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.label;
}

class Positions : public ::testing::TestWithParam<OrderCase> {};

TEST_P(Positions, FollowTheInsertionRule) {
  EXPECT_EQ(ListPositions(GetParam().orders), GetParam().list);
}

// Events are placed in reading order: an order of 0 goes on top, and any other goes before the
// first placed event with a greater order, or at the end. {2, 0, 1} gives [0], then 1 on top as
// [1, 0], then 2 before event 0, whose order 2 is the first greater than 1: [1, 2, 0].
INSTANTIATE_TEST_SUITE_P(
    Schedule, Positions,
    ::testing::Values(OrderCase{"Empty", {}, {}}, OrderCase{"ByOrder", {2, 0, 1}, {1, 2, 0}},
                      OrderCase{"EqualOrdersInReadingOrder", {3, 3, 1}, {2, 0, 1}},
                      OrderCase{"LaterZeroOnTop", {0, 1, 0}, {2, 0, 1}},
                      OrderCase{"MissingOrdersKeepReadingOrder", {-1, -1, -1}, {0, 1, 2}},
                      OrderCase{"NegativeGoesAboveTheFirstGreater", {0, 2, -1}, {2, 0, 1}},
                      OrderCase{"ZeroAboveANegative", {-1, 0, 1}, {1, 0, 2}}),
    [](const auto& row) { return std::string(row.param.label); });

// The fast path for documents without negative orders against inserting one by one.
TEST(Positions, MatchInsertingOneByOne) {
  // A constant seed, so a failing round repeats on every run; lengths 0 to 19 and orders 0 to 5
  // give many zeros and ties but never a negative order.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<int32_t> orders(random() % 20);
    for (int32_t& o : orders) o = static_cast<int32_t>(random() % 6);
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < orders.size(); ++i) {
      // The reference rule: with an empty list or an order of 0 the event goes on top, else before
      // the first placed event with a greater order, or at the end when there is none, which keeps
      // equal orders in reading order.
      auto at = expected.begin();
      if (!expected.empty() && orders[i] != 0)
        at = std::find_if(expected.begin(), expected.end(),
                          [&](std::size_t j) { return orders[j] > orders[i]; });
      expected.insert(at, i);
    }
    // The orders are printed on failure so the exact input can become a row of the table above.
    ASSERT_EQ(ListPositions(orders), expected) << ::testing::PrintToString(orders);
  }
}

}  // namespace
