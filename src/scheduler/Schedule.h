// The scheduler's arithmetic and texts, without Qt and without a clock: the eight frequencies, the
// first firing of an event measured from "now", the firing after a firing, the timer name of a
// millisecond event, the texts of the list's Frequency and Scheduled columns, the order of the list
// and the old millisecond unit. Every function takes "now" from its caller.
//
// Dates are automation DATEs in local wall-clock time (platform/datetime), after 1899-12-30. Inside,
// moments are whole milliseconds, so that adding a period a hundred thousand times does not drift.
// How the wall clock's jumps at daylight-saving changes are met is ScheduleCore's (ScheduleCore.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime/DateTime.h"
#include "support/StrUtil.h"

namespace qor::scheduler {

// The stored values of the Frequency key. Other values are possible in a document; they fall due
// at every tick.
enum Frequency : int32_t {
  kOnce = 0,
  kEveryMillisecond = 1,
  kEverySecond = 2,
  kEveryMinute = 3,
  kEveryHour = 4,
  kEveryDay = 5,
  kEveryWeek = 6,
  kEveryMonth = 7,
};

// A first firing that cannot be computed; the text says which value is wrong.
class EScheduleError : public platform::EConvertError {
 public:
  using platform::EConvertError::EConvertError;
};

// The schedule fields of one event as SetScheduledEvent takes them and the document holds them.
// `date` is the Once date (the locale's short form, with ".", "-" or "/" between its parts), or the
// day of week or the day of month as stored; `time` the time of day, or the second past the minute
// or the minute past the hour as a number.
struct ScheduleFields {
  int32_t frequency = -1;
  std::string_view date, time;
  int32_t period = 0;
};

// What is wrong with the fields, or an empty text when they make a schedule:
//   Once     the date reads as a date and the time as a time of day
//   ms, s    Period 0 or more (0: the event never fires)
//   minute   Time a whole number from 0 to 59, Period 0 or more
//   hour     as minute
//   day      the time reads as a time of day
//   week     as day (any day of week counts round the week)
//   month    the day of month a whole number from 0 to 31, the time a time of day
//   other    nothing
// The one check of an event's fields: SetScheduledEvent refuses with it, loading leaves an event
// that fails it unscheduled, and the edit dialog keeps OK off.
std::string ScheduleFieldsFault(const ScheduleFields& fields, const platform::LocaleFormats& locale, double now);

// The date of a Once event given as text, with ".", "-" or "/" between its parts; nullopt when it
// does not read.
std::optional<double> OnceDate(std::string_view date, const platform::LocaleFormats& locale, double now);

// The first moment the event falls due, from `now` on:
//   Once     the date (the locale's short form) at the time of day; a moment already past gives the
//            moment plus 1000 calendar months, so it never fires (+infinity when even that is past)
//   ms, s    now (the millisecond event's own timer drives it; a seconds event is due at once)
//   minute   second S (`time` as a number, 0-59) of this minute, or of the next when S is past;
//            the milliseconds of now remain
//   hour     minute M (0-59) of this hour, or of the next when M is reached or past
//   day      today at the time of day, or tomorrow when that is reached or past
//   week     the next day of the week (1 Monday .. 7 Sunday; other numbers count round the week,
//            0 is Sunday) at the time of day, today when it is still ahead
//   month    day D (1-31) of this month at the time of day, or of the next month when that is past
//            (on day D itself only when the time of day is later); a month without day D takes its
//            last day
//   other    now
// Throws EScheduleError for a time text the locale does not read, a date that does not exist, a
// minute or hour `time` that is not a number, a second past the minute or minute past the hour
// outside 0-59, and a day of month outside 1-31.
double ComputeFirstFiring(int32_t frequency, std::string_view time, std::string_view date, int32_t dayOfMonth,
                          int32_t dayOfWeek, double now, const platform::LocaleFormats& locale);

// The firing after `previous` (not after now): seconds, minutes and hours add the period, days one
// day, weeks seven; months one calendar month, on day `dayOfMonth` or the last day of a shorter
// month; Once adds 1000 months (never again); ms and other frequencies give now. A period of 0 or
// less, and a moment beyond year 9999, give +infinity: a firing never moves backwards.
double AdvanceFiring(int32_t frequency, int32_t period, int32_t dayOfMonth, double previous, double now);

// "x" and the event name with every character but ASCII letters and digits as "_".
std::string MsTimerName(std::string_view eventName);

// "th" for 11, 12, 13 (of every hundred), else "st", "nd", "rd" after 1, 2, 3, else "th"; in the
// user-interface language. The sign is ignored.
const char* OrdinalSuffix(int64_t n);
// The suffix of a stored day of month: "st" for "1", "21", "31", "nd" for "2", "22", "rd" for "3",
// "23", "th" for every other text.
const char* DayOfMonthSuffix(std::string_view dayOfMonth);
// The name of a frequency in the user-interface language; empty for other values.
std::string FrequencyName(int32_t frequency);

using support::TryStrToInt;

// The stored date of a Once event: Day and Month of two digits, Year of four.
struct StoredDate {
  std::string day, month, year;
};
StoredDate StoredDateOf(double date);
// Day, Month and Year in the locale's short date format; empty when they do not make a date.
std::string StoredDateText(std::string_view day, std::string_view month, std::string_view year,
                           const platform::LocaleFormats& locale);

// The stored schedule fields that the Scheduled column shows.
struct StoredSchedule {
  int32_t frequency = -1;
  std::string day, month, year;  // Once
  std::string time;
  int32_t period = 0;  // ms, second, minute, hour
  std::string dayOfWeek, dayOfMonth;
};
// The Scheduled column: "24/12/2030 at 02:00:00", "Every 500th millisecond", "Every two seconds",
// "Every 5th minute, 30 second past the minute", "Every day at 08:00:00", "Every Monday at
// 18:00:00", "Every 21st at 08:00:00"; empty for other frequencies. Words in the user-interface
// language.
std::string ScheduleText(const StoredSchedule& schedule, const platform::LocaleFormats& locale);

// The Period of a millisecond event stored before NewMsConfig was in tenths of a second: the same
// period in milliseconds (saturating).
int32_t MillisecondsFromTenths(int32_t tenths);

// The list's order: reading events one by one, each goes before the first listed event whose Order
// is greater, or last; one with Order 0 (or the first one) goes to the top. Gives the indices of
// `orders` from the top of the list down.
std::vector<std::size_t> ListPositions(const std::vector<int32_t>& orders);

}  // namespace qor::scheduler
