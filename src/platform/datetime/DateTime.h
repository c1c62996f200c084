// Dates and times as the components keep them: the automation DATE (days since 1899-12-30 as a
// double, the fraction the time of day, local time), the locale's date and time formats, and the
// pattern formatting and parsing the event log and the scheduler use. Pure: the locale comes in as
// a LocaleFormats value (QtDateTime.h fills one from QLocale) and "now" from the caller.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qor::platform {

struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  friend bool operator==(const DateParts&, const DateParts&) = default;
};

// The date and time formats of a locale, in the pattern letters FormatDateTime reads. The texts
// are 8-bit texts in the system code page.
struct LocaleFormats {
  std::string shortDateFormat = "dd/mm/yyyy";
  std::string longTimeFormat = "hh:nn:ss";
  char dateSeparator = '/';
  char timeSeparator = ':';
  std::string amText = "AM", pmText = "PM";
  std::array<std::string, 12> shortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> longMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  // Sunday first, as day of the week 0.
  std::array<std::string, 7> shortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> longDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
};

// A conversion that fails: the text names the value, as the system's own messages do.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Valid parts: year 1..9999, a day that the month has, hour 0-23, minute and second 0-59,
// millisecond 0-999.
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second, int millisecond);
// DATE from parts; nullopt when they are not valid. Before 1899-12-30 the time of day counts away
// from zero, as the automation DATE has it.
std::optional<double> TryEncodeDateTime(const DateParts& parts);
// As TryEncodeDateTime; throws EConvertError ("Invalid argument to date encode" or "... time
// encode") for parts that are not valid.
double EncodeDateTime(const DateParts& parts);
// The parts of a DATE, rounded to the millisecond. Values outside years 1..9999 give 1899-12-30.
DateParts DecodeDateTime(double date);
// 0 for Sunday .. 6 for Saturday.
int DayOfWeek(double date);

// The DATE printed with a pattern, letters without regard to case: d, dd the day (dd two digits);
// ddd, dddd the short and long day name; m, mm the month, or the minutes when the last letter
// before them was an hour; mmm, mmmm the short and long month name; yy, yyyy the year (two or four
// digits); h, hh the hour (0-23, or 1-12 when an am/pm marker follows); n, nn the minutes; s, ss
// the seconds; z, zzz the milliseconds; "ampm" the locale's morning or afternoon text and "am/pm"
// "am" or "pm" in the case written; ":" the locale's time separator and "/" its date separator;
// text in single or double quotes copied without the quotes; every other character copied.
std::string FormatDateTime(std::string_view pattern, double date, const LocaleFormats& locale);
// The locale's short date, a blank and its long time: the form of a time text without a pattern.
std::string DateTimeToStr(double date, const LocaleFormats& locale);

// A date in the locale's short form: two or three numbers separated by its date separator, in the
// order of its short date format (day, month and year for "dd/mm/yyyy"); without a year the one of
// `now`; a year of one or two digits is taken within 50 years of now. Blanks around are allowed.
std::optional<double> TryStrToDate(std::string_view text, const LocaleFormats& locale, double now);
// A time of day: hour, then optionally minutes, seconds and milliseconds ("." before them),
// separated by the locale's time separator, with an optional am or pm marker (the locale's texts or
// "am"/"pm", any case) before or after. Gives the fraction of a day.
std::optional<double> TryStrToTime(std::string_view text, const LocaleFormats& locale);
// A date, optionally followed by a blank and a time; or a time alone (on day 0).
std::optional<double> TryStrToDateTime(std::string_view text, const LocaleFormats& locale, double now);
// The same, throwing EConvertError "'<text>' is not a valid date" (time, date and time).
double StrToDate(std::string_view text, const LocaleFormats& locale, double now);
double StrToTime(std::string_view text, const LocaleFormats& locale);
double StrToDateTime(std::string_view text, const LocaleFormats& locale, double now);

}  // namespace qor::platform
