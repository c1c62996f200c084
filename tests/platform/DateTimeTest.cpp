// Dates and times with the locale pinned: the pure routines over LocaleFormats, and the Qt edge
// that fills LocaleFormats from QLocale and converts to QDateTime.
#include <gtest/gtest.h>

#include "platform/datetime/DateTime.h"
#include "platform/datetime/QtDateTime.h"

using namespace qor::platform;

namespace {

// 7 December 2004, 14:03:05.045, a Tuesday.
const double kDate = *TryEncodeDateTime({2004, 12, 7, 14, 3, 5, 45});
// A fixed "now" for parsing: dates without a year take 2026, and two-digit years are placed
// relative to it.
const double kNow = *TryEncodeDateTime({2026, 6, 1, 9, 0, 0, 0});

// Fills LocaleFormats from the named QLocale through the Qt edge.
LocaleFormats Locale(const char* name) { return LocaleFormatsOf(QLocale(name)); }

// Default formats with only the separators changed. The ':' and '/' in a pattern print as these
// separators.
LocaleFormats DotsAndDashes() {
  LocaleFormats f;
  f.timeSeparator = '.';
  f.dateSeparator = '-';
  return f;
}

TEST(DateTime, DateValuesAndTheirParts) {
  // Day 0 is 30 December 1899, so 1 January 1900 is day 2.
  EXPECT_EQ(*TryEncodeDateTime({1899, 12, 30}), 0.0);
  EXPECT_EQ(*TryEncodeDateTime({1900, 1, 1}), 2.0);
  // -1.25 is day -1 plus a 0.25 fraction, which is 6 hours into 29 December.
  EXPECT_EQ(*TryEncodeDateTime({1899, 12, 29, 6, 0, 0, 0}), -1.25) << "before day 0 the time counts away from zero";
  EXPECT_EQ(DecodeDateTime(-1.25), (DateParts{1899, 12, 29, 6, 0, 0, 0}));
  EXPECT_EQ(DecodeDateTime(kDate), (DateParts{2004, 12, 7, 14, 3, 5, 45}));
  // 38328.99999999999 rounds to the millisecond and so carries into the next midnight.
  EXPECT_EQ(DecodeDateTime(38328.99999999999), (DateParts{2004, 12, 8, 0, 0, 0, 0})) << "rounded to the millisecond";
  EXPECT_EQ(DecodeDateTime(*TryEncodeDateTime({9999, 12, 31, 23, 59, 59, 999})),
            (DateParts{9999, 12, 31, 23, 59, 59, 999}));
  // A value out of range decodes to a default DateParts instead of failing.
  EXPECT_EQ(DecodeDateTime(1e12), DateParts{}) << "out of range";
  EXPECT_EQ(DayOfWeek(kDate), 2);
  // TryEncodeDateTime returns empty for an invalid date or time, while EncodeDateTime throws
  // EConvertError for one.
  EXPECT_FALSE(TryEncodeDateTime({2003, 2, 29}));
  EXPECT_TRUE(TryEncodeDateTime({2004, 2, 29}));
  EXPECT_FALSE(TryEncodeDateTime({2004, 13, 1}));
  EXPECT_FALSE(TryEncodeDateTime({2004, 1, 1, 24, 0, 0, 0}));
  EXPECT_THROW(EncodeDateTime({2004, 1, 1, 0, 60, 0, 0}), EConvertError);
}

struct FormatCase {
  const char* label;
  const char* pattern;
  LocaleFormats locale;
  double date;
  const char* expected;
};

class Format : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Format, PrintsThePattern) {
  EXPECT_EQ(FormatDateTime(GetParam().pattern, GetParam().date, GetParam().locale), GetParam().expected);
}

// m or mm means minutes after an hour token, even across quoted text, and means the month after a
// day. Quoted text is copied, and an unclosed quote runs to the end. Other letters are copied as
// they are. On a twelve-hour clock, midnight prints as 12.
INSTANTIATE_TEST_SUITE_P(
    Patterns, Format,
    ::testing::Values(
        FormatCase{"TimeColumnDefault", "hh:nn:ss DD:MM:YYYY", {}, kDate, "14:03:05 07:12:2004"},
        FormatCase{"SeparatorsFollowTheLocale", "hh:nn:ss d/m/yy", DotsAndDashes(), kDate, "14.03.05 7-12-04"},
        FormatCase{"LogFileTime", "hh:nn:ss-dd.mm.yyyy", DotsAndDashes(), kDate, "14.03.05-07.12.2004"},
        FormatCase{"MAfterAnHourIsMinutes", "h:mm", {}, kDate, "14:03"},
        FormatCase{"MAfterAnHourAcrossOtherText", "hh 'x' m", {}, kDate, "14 x 3"},
        FormatCase{"MAfterADayIsTheMonth", "dd mm", {}, kDate, "07 12"},
        FormatCase{"Names", "ddd dddd mmm mmmm", Locale("en_US"), kDate, "Tue Tuesday Dec December"},
        FormatCase{"Milliseconds", "zzz z s", {}, kDate, "045 45 5"},
        FormatCase{"TwelveHourClock", "h:nn ampm", Locale("en_US"), kDate, "2:03 PM"},
        FormatCase{"MidnightOnATwelveHourClock", "hh am/pm", {}, 38328.0, "12 am"},
        FormatCase{"QuotedTextCopied", "'hh' \"nn\" yyyy", {}, kDate, "hh nn 2004"},
        FormatCase{"UnclosedQuoteRunsToTheEnd", "yy 'h:n", {}, kDate, "04 h:n"},
        FormatCase{"OtherLettersCopied", "c t", {}, kDate, "c t"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(DateTime, LocaleFormatsFromQt) {
  // The nb_NO pattern holds '/' while its separator is '.', so DateTimeToStr prints dots.
  LocaleFormats nb = Locale("nb_NO");
  EXPECT_EQ(nb.shortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(nb.dateSeparator, '.');
  EXPECT_EQ(nb.longTimeFormat, "hh:nn:ss") << "without the time zone";
  EXPECT_EQ(DateTimeToStr(kDate, nb), "07.12.2004 14:03:05");
  LocaleFormats us = Locale("en_US");
  // en_US gives m/d/yy and a twelve-hour long time with ampm.
  EXPECT_EQ(us.shortDateFormat, "m/d/yy");
  EXPECT_EQ(us.longTimeFormat, "h:nn:ss ampm");
  EXPECT_EQ(DateTimeToStr(kDate, us), "12/7/04 2:03:05 PM");
}

struct ParseCase {
  const char* label;
  const char* text;
  LocaleFormats locale;
  // Holds the expected DateParts; the row's expectation applies only when the text parses.
  std::optional<DateParts> expected;  // nullopt: not a valid date and time
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, ReadsTheLocaleForm) {
  auto value = TryStrToDateTime(GetParam().text, GetParam().locale, kNow);
  // Whether a value was parsed must match the row, and parts are compared only when there is a
  // value.
  ASSERT_EQ(value.has_value(), GetParam().expected.has_value()) << GetParam().text;
  if (value) {
    EXPECT_EQ(DecodeDateTime(*value), *GetParam().expected);
  }
}

// A time alone lands on day 0, and "12:00 AM" is midnight. Wrong separators, trailing text and
// empty input fail. A number too long to read fails instead of overflowing.
INSTANTIATE_TEST_SUITE_P(
    Texts, Parse,
    ::testing::Values(
        ParseCase{"DayMonthYear", "24.12.2030", Locale("nb_NO"), DateParts{2030, 12, 24}},
        ParseCase{"WithTime", "07.12.2004 14:03:05", Locale("nb_NO"), DateParts{2004, 12, 7, 14, 3, 5, 0}},
        ParseCase{"MonthFirstWithMarker", "12/7/04 2:03:05 PM", Locale("en_US"), DateParts{2004, 12, 7, 14, 3, 5, 0}},
        ParseCase{"TwoDigitYearWithinFiftyYears", "1/2/80", Locale("en_US"), DateParts{1980, 1, 2}},
        ParseCase{"NoYearTakesNows", "24.12", Locale("nb_NO"), DateParts{2026, 12, 24}},
        ParseCase{"BlanksAround", "  24.12.2030  ", Locale("nb_NO"), DateParts{2030, 12, 24}},
        ParseCase{"TimeAlone", "14:03", Locale("nb_NO"), DateParts{1899, 12, 30, 14, 3, 0, 0}},
        ParseCase{"NoonAndMidnight", "12:00 AM", Locale("en_US"), DateParts{1899, 12, 30, 0, 0, 0, 0}},
        ParseCase{"MonthThirteen", "24.13.2030", Locale("nb_NO"), std::nullopt},
        ParseCase{"WrongSeparator", "24/12/2030", Locale("nb_NO"), std::nullopt},
        ParseCase{"HourTwentyFour", "24:00", Locale("nb_NO"), std::nullopt},
        ParseCase{"TrailingText", "24.12.2030 x", Locale("nb_NO"), std::nullopt},
        ParseCase{"Empty", "", Locale("nb_NO"), std::nullopt},
        ParseCase{"OverlongNumber", "99999999999.1.2", Locale("nb_NO"), std::nullopt}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(DateTime, StrToDateAndStrToTimeApart) {
  LocaleFormats ymd;
  ymd.shortDateFormat = "yyyy/mm/dd";
  ymd.dateSeparator = '-';
  // StrToDate follows the order of the fields in shortDateFormat but reads dateSeparator between
  // them.
  EXPECT_EQ(DecodeDateTime(StrToDate("2030-12-24", ymd, kNow)), (DateParts{2030, 12, 24}));
  // The digits after the point are read as a millisecond count, so ".5" gives 5 ms.
  EXPECT_EQ(DecodeDateTime(StrToTime("14:03:05.5", ymd)), (DateParts{1899, 12, 30, 14, 3, 5, 5}));
  EXPECT_THROW(StrToDate("14:03", ymd, kNow), EConvertError);
  try {
    StrToTime("2030-12-24", ymd);
    FAIL() << "a date is no time";
  } catch (const EConvertError& e) {
    // The error message quotes the rejected text.
    EXPECT_STREQ(e.what(), "'2030-12-24' is not a valid time");
  }
}

TEST(DateTime, EveryLocaleReadsBackWhatItPrints) {
  for (const char* name : {"nb_NO", "en_US", "en_GB", "de_DE", "C"}) {
    LocaleFormats f = Locale(name);
    // DateTimeToStr prints no milliseconds, so the round trip expects 0 ms.
    auto back = TryStrToDateTime(DateTimeToStr(kDate, f), f, kNow);
    ASSERT_TRUE(back) << name << ": " << DateTimeToStr(kDate, f);
    EXPECT_EQ(DecodeDateTime(*back), (DateParts{2004, 12, 7, 14, 3, 5, 0})) << name;
  }
}

TEST(DateTime, QDateTimeInLocalTime) {
  QDateTime qt = ToQDateTime(kDate);
  // ToQDateTime keeps the milliseconds, and FromQDateTime gives back the same value.
  EXPECT_EQ(qt.date(), QDate(2004, 12, 7));
  EXPECT_EQ(qt.time(), QTime(14, 3, 5, 45));
  EXPECT_EQ(FromQDateTime(qt), kDate);
  // An invalid QDateTime maps to day 0.
  EXPECT_EQ(FromQDateTime(QDateTime()), 0.0);
  const double now = Now();
  // Now agrees with Qt's current time to within one second.
  EXPECT_NEAR(now, FromQDateTime(QDateTime::currentDateTime()), 1.0 / 86400);
}

}  // namespace
