/*
 * Works out when a scheduled event first fires and when it fires next, checks an event's fields
 * before they are stored, and builds the texts of the Frequency and Scheduled columns. Moments are
 * doubles counted in days at the boundaries, as the platform date functions take them, and whole
 * milliseconds inside, so that day and time of day split exactly; +infinity stands for never.
 * ComputeFirstFiring starts an event from now and AdvanceFiring steps it on from its previous
 * firing, both branching on the same frequency constants. ListPositions turns the events' stored
 * Order values into the order of the list.
 */
#include "scheduler/Schedule.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/resources/Resources.h"

namespace qor::scheduler {

using platform::LoadString;
using platform::StringId;

namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kMsPerMinute = 60 * kMsPerSecond;
constexpr int64_t kMsPerHour = 60 * kMsPerMinute;
constexpr int64_t kMsPerDay = 24 * kMsPerHour;
// A Once event that has fired, or whose moment has passed, moves this many months on, over 83
// years, which keeps it from coming round again.
constexpr int kOnceNeverMonths = 1000;

int64_t FloorDiv(int64_t a, int64_t b) {
  // Rounds toward negative infinity where / truncates: FloorDiv(-1, 86400000) is -1, so a moment
  // just before day 0 falls on day -1 with a positive time of day.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// 9999-12-31 24:00, the end of the calendar the dates are kept in.
constexpr int64_t kEndOfCalendarMs = 2958466 * kMsPerDay;

int64_t ToMs(double date) {
  // Rounding to the nearest millisecond absorbs the error of the double, so half a day gives
  // exactly 43,200,000 rather than one less.
  return std::llround(date * kMsPerDay);
}
double ToDate(int64_t ms) {
  return static_cast<double>(ms) / kMsPerDay;
}

bool IsLeap(int y) {
  // Under the Gregorian rule, years divisible by 100 are leap years only when they are also
  // divisible by 400.
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m runs from 1 to 12; February gets its 29th day in leap years.
  return kDays[m - 1] + (m == 2 && IsLeap(y));
}

// A day number (days since 1899-12-30) and its calendar date.
platform::DateParts CivilOf(int64_t day) {
  return platform::DecodeDateTime(static_cast<double>(day));
}
std::optional<int64_t> DayOf(int y, int m, int d) {
  auto date = platform::TryEncodeDateTime({y, m, d, 0, 0, 0, 0});
  // The result is nullopt when the platform encoder rejects the parts; callers turn that into
  // never.
  if (!date) return std::nullopt;
  return static_cast<int64_t>(*date);
}

// 1 Monday .. 7 Sunday; day 0 was a Saturday.
int IsoWeekday(int64_t day) {
  // The +7 lifts the negative remainders of days before day 0: day -1 gives (-1 + 7 + 5) % 7 + 1 =
  // 5, a Friday; day 0 gives 6, a Saturday; day 1 gives 7, a Sunday.
  return static_cast<int>(((day % 7) + 7 + 5) % 7) + 1;
}

// `months` calendar months after `ms`, on day `dayOfMonth` or the last day of a shorter month;
// +infinity past year 9999.
double AddMonths(int64_t ms, int months, int dayOfMonth) {
  const int64_t day = FloorDiv(ms, kMsPerDay);
  const int64_t timeOfDay = ms - day * kMsPerDay;
  const platform::DateParts p = CivilOf(day);
  // Counting months from year 0 lets any number of added months carry into the years. E.g. the
  // 31st of January plus one month with dayOfMonth 31 lands in February, clamped to its 28th or
  // 29th, at the same time of day.
  const int64_t total = int64_t{p.year} * 12 + (p.month - 1) + months;
  const int y = static_cast<int>(total / 12), m = static_cast<int>(total % 12) + 1;
  // Year 9999 is the last one; past it the result is never.
  if (y > 9999) return std::numeric_limits<double>::infinity();
  const auto target = DayOf(y, m, std::min(dayOfMonth, DaysInMonth(y, m)));
  if (!target) return std::numeric_limits<double>::infinity();
  return ToDate(*target * kMsPerDay + timeOfDay);
}

int64_t TimeOfDayMs(std::string_view time, const platform::LocaleFormats& locale) {
  auto t = platform::TryStrToTime(time, locale);
  if (!t) throw EScheduleError("'" + std::string(time) + "' is not a valid time");
  // The text is parsed with the locale's time format, so 12:30 becomes 45,000,000 ms.
  return std::llround(*t * kMsPerDay);
}

int32_t NumberOf(std::string_view text) {
  auto n = TryStrToInt(text);
  if (!n) throw EScheduleError("'" + std::string(text) + "' is not a valid integer value");
  return *n;
}

// A second past the minute or a minute past the hour.
int32_t SixtiethOf(std::string_view text, const char* what) {
  const int32_t n = NumberOf(text);
  // This throws for text that is not a number as well as for a number outside 0 to 59.
  if (n < 0 || n > 59)
    throw EScheduleError(std::string(what) + " " + std::to_string(n) + " is not from 0 to 59");
  return n;
}

// A moment `periods` units after `from`; +infinity past the calendar or for no period at all.
double After(int64_t from, int32_t periods, int64_t unit) {
  // E.g. 5 periods of kMsPerMinute add 300,000 ms, while a period of 0 or below never fires again.
  if (periods <= 0) return std::numeric_limits<double>::infinity();
  const int64_t ms = from + int64_t{periods} * unit;  // both well inside 64 bits
  return ms < kEndOfCalendarMs ? ToDate(ms) : std::numeric_limits<double>::infinity();
}

std::string Word(StringId id) {
  return LoadString(id);
}

// "Every 5th minute", or "Every minute" for 1.
std::string EveryNth(int32_t period, StringId unit) {
  if (period == 1) return Word(StringId::ScheduleEvery) + " " + Word(unit);
  // E.g. a period of 22 with the minute unit gives the Every word, 22, the nd suffix and the
  // minute word.
  return Word(StringId::ScheduleEvery) + " " + std::to_string(period) + OrdinalSuffix(period) + " " +
         Word(unit);
}

// Period 1 and 2 have words of their own.
std::string EveryNthShort(int32_t period, StringId one, StringId two, StringId unit) {
  if (period == 1) return Word(one);
  if (period == 2) return Word(two);
  return EveryNth(period, unit);
}

// A stored time of day as hh:nn:ss, or as stored when the locale does not read it.
std::string ShownTime(const std::string& time, const platform::LocaleFormats& locale) {
  auto t = platform::TryStrToTime(time, locale);
  return t ? platform::FormatDateTime("hh:nn:ss", *t, locale) : time;
}

std::string DayName(std::string_view dayOfWeek) {
  static constexpr StringId kDays[7] = {StringId::DayMonday,   StringId::DayTuesday, StringId::DayWednesday,
                                        StringId::DayThursday, StringId::DayFriday,  StringId::DaySaturday,
                                        StringId::DaySunday};
  auto n = TryStrToInt(dayOfWeek);
  // Anything that is not a number from 1 to 7 shows as 0 rather than as a day name; 1 is Monday
  // and 7 is Sunday.
  if (!n || *n < 1 || *n > 7) return "0";
  return Word(kDays[*n - 1]);
}

std::string TwoDigits(int v, int width) {
  char buf[16];
  // The number is zero-padded to width digits: (5, 2) gives 05 and (987, 4) gives 0987.
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

}  // namespace

std::optional<double> OnceDate(std::string_view date, const platform::LocaleFormats& locale, double now) {
  std::string d(date);
  // Dots, dashes and slashes all become the locale's date separator, so a date typed with any of
  // them parses alike.
  for (char& c : d)
    if (c == '.' || c == '-' || c == '/') c = locale.dateSeparator;
  return platform::TryStrToDate(d, locale, now);
}

// Returns an empty string when the fields suit their frequency, or else one message in the wording
// the schedule functions throw. Each frequency checks only the fields it uses, and an unknown
// frequency passes.
std::string ScheduleFieldsFault(const ScheduleFields& f, const platform::LocaleFormats& locale, double now) {
  auto timeOfDay = [&]() -> std::string {
    if (platform::TryStrToTime(f.time, locale)) return {};
    return "'" + std::string(f.time) + "' is not a valid time";
  };
  auto period = [&]() -> std::string {
    if (f.period >= 0) return {};
    return "Period " + std::to_string(f.period) + " is below 0";
  };
  // For minute and hour events the time field holds a number from 0 to 59, not a time of day; the
  // period is checked only after that number passes.
  auto sixtieth = [&](const char* what) -> std::string {
    try {
      SixtiethOf(f.time, what);
    } catch (const EScheduleError& e) {
      return e.what();
    }
    return period();
  };
  switch (f.frequency) {
    case kOnce:
      // A Once event needs both a readable date and a readable time of day.
      if (!OnceDate(f.date, locale, now)) return "'" + std::string(f.date) + "' is not a valid date";
      return timeOfDay();
    case kEveryMillisecond:
    case kEverySecond:
      return period();
    case kEveryMinute:
      return sixtieth("Second past the minute");
    case kEveryHour:
      return sixtieth("Minute past the hour");
    case kEveryDay:
    case kEveryWeek:
      return timeOfDay();
    case kEveryMonth: {
      // Day 0 passes: the event is stored, and its first firing fails.
      auto day = TryStrToInt(f.date);
      if (!day || *day < 0 || *day > 31)
        return "Day of month '" + std::string(f.date) + "' is not from 0 to 31";
      return timeOfDay();
    }
    default:
      return {};
  }
}

double ComputeFirstFiring(int32_t frequency, std::string_view time, std::string_view date, int32_t dayOfMonth,
                          int32_t dayOfWeek, double now, const platform::LocaleFormats& locale) {
  const int64_t nowMs = ToMs(now);
  // now is split into a whole day number and the milliseconds into that day; FloorDiv keeps the
  // time of day from 0 up to one day for any now.
  const int64_t today = FloorDiv(nowMs, kMsPerDay);
  const int64_t timeOfDay = nowMs - today * kMsPerDay;
  switch (frequency) {
    case kOnce: {
      const int64_t t = TimeOfDayMs(time, locale);
      auto day = platform::TryStrToDate(date, locale, now);
      if (!day) throw EScheduleError("'" + std::string(date) + "' is not a valid date");
      const int64_t moment = static_cast<int64_t>(*day) * kMsPerDay + t;
      // A moment still ahead, or exactly now, is returned as it is.
      if (nowMs <= moment) return ToDate(moment);
      // A past moment is not fired late: it is pushed 1000 months on, keeping its day of the
      // month.
      const double never = AddMonths(moment, kOnceNeverMonths, CivilOf(static_cast<int64_t>(*day)).day);
      // A moment more than 1000 months back is still past after the shift, and would fire.
      return never > now ? never : std::numeric_limits<double>::infinity();
    }
    case kEveryMillisecond:
    case kEverySecond:
      // Second and millisecond events start at once.
      return now;
    case kEveryMinute: {
      const int64_t s = SixtiethOf(time, "Second past the minute");
      const int64_t current = timeOfDay / kMsPerSecond % 60;
      // E.g. second 10 with the clock at second 50 waits 10 + 60 - 50 = 20 s; at second 10 itself
      // the wait is 0 and the event is due now.
      const int64_t wait = s >= current ? s - current : s + 60 - current;
      return ToDate(nowMs + wait * kMsPerSecond);
    }
    case kEveryHour: {
      const int32_t m = SixtiethOf(time, "Minute past the hour");
      int64_t day = today, hour = timeOfDay / kMsPerHour;
      // A minute already reached moves to the next hour, and past hour 23 to hour 0 of the next
      // day: at 23:45 with minute 30 the result is 00:30 the next day.
      if (timeOfDay / kMsPerMinute % 60 >= m && ++hour > 23) hour = 0, ++day;
      return ToDate(day * kMsPerDay + hour * kMsPerHour + m * kMsPerMinute);
    }
    case kEveryDay: {
      const int64_t t = TimeOfDayMs(time, locale);
      // A time of day already reached, including one equal to now, moves to the next day.
      return ToDate((timeOfDay >= t ? today + 1 : today) * kMsPerDay + t);
    }
    case kEveryWeek: {
      const int64_t t = TimeOfDayMs(time, locale);
      const int w = IsoWeekday(today);
      const int target =
          static_cast<int>(((int64_t{dayOfWeek} - 1) % 7 + 7) % 7) + 1;  // 0 is Sunday, 8 Monday
      // On the same weekday it is today if the time is still ahead, else a week on; otherwise it
      // counts the days up to the target, so today Wednesday (3) and target Monday (1) give (1 - 3
      // + 7) % 7 = 5 days.
      const int64_t day = w == target ? (timeOfDay < t ? today : today + 7) : today + (target - w + 7) % 7;
      return ToDate(day * kMsPerDay + t);
    }
    case kEveryMonth: {
      const int64_t t = TimeOfDayMs(time, locale);
      // Days outside 1 to 31 throw here.
      if (dayOfMonth < 1 || dayOfMonth > 31)
        throw EScheduleError("Day of month " + std::to_string(dayOfMonth) + " is not from 1 to 31");
      const platform::DateParts p = CivilOf(today);
      // A day past the month's end means its last day, so 31 in a 30-day month is the 30th.
      const int thisMonth = std::min(dayOfMonth, DaysInMonth(p.year, p.month));
      // Passed means a later day, or the same day with its time behind; at exactly the time it
      // still counts as due, unlike the day and hour cases.
      if (p.day > thisMonth || (p.day == thisMonth && timeOfDay > t))
        return AddMonths(*DayOf(p.year, p.month, 1) * kMsPerDay + t, 1, dayOfMonth);
      return ToDate(*DayOf(p.year, p.month, thisMonth) * kMsPerDay + t);
    }
    default:
      return now;
  }
}

double AdvanceFiring(int32_t frequency, int32_t period, int32_t dayOfMonth, double previous, double now) {
  // Never stays never, and a previous firing at or past the end of the calendar has no next one.
  if (!std::isfinite(previous) || previous * kMsPerDay >= kEndOfCalendarMs)
    return std::numeric_limits<double>::infinity();
  const int64_t p = ToMs(previous);
  switch (frequency) {
    case kOnce:
      // A fired Once event moves 1000 months on, to the same day of the month, so it does not come
      // round again.
      return AddMonths(p, kOnceNeverMonths, CivilOf(FloorDiv(p, kMsPerDay)).day);
    case kEverySecond:
      return After(p, period, kMsPerSecond);
    case kEveryMinute:
      return After(p, period, kMsPerMinute);
    case kEveryHour:
      return After(p, period, kMsPerHour);
    case kEveryDay:
      // Day and week events ignore the period: they fire one day and seven days after the previous
      // firing, at the same time of day.
      return After(p, 1, kMsPerDay);
    case kEveryWeek:
      return After(p, 7, kMsPerDay);
    case kEveryMonth:
      // Without a usable dayOfMonth the previous firing's day is kept. Stepping with the stored
      // day stops a 31st event from sticking to the 30th after a short month.
      if (dayOfMonth < 1 || dayOfMonth > 31) dayOfMonth = CivilOf(FloorDiv(p, kMsPerDay)).day;
      return AddMonths(p, 1, dayOfMonth);
    default:
      return now;  // milliseconds (their timer drives them) and unknown frequencies
  }
}

std::string MsTimerName(std::string_view eventName) {
  // The leading x keeps the name from being empty or starting with a digit, and each character
  // other than an ASCII letter or digit becomes _, so a b-1 gives xa_b_1.
  std::string name = "x";
  name.reserve(eventName.size() + 1);
  for (char c : eventName) {
    const bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    name += keep ? c : '_';
  }
  return name;
}

const char* OrdinalSuffix(int64_t n) {
  // Only the last two digits count, with the sign dropped. 11 to 13, and also 111 or 212, take th;
  // otherwise the last digit decides, so 22 is nd and -21 is st.
  const int64_t a = n < 0 ? -(n % 100) : n % 100;
  if (a >= 11 && a <= 13) return LoadString(StringId::OrdinalTh);
  switch (a % 10) {
    case 1:
      return LoadString(StringId::OrdinalSt);
    case 2:
      return LoadString(StringId::OrdinalNd);
    case 3:
      return LoadString(StringId::OrdinalRd);
    default:
      return LoadString(StringId::OrdinalTh);
  }
}

const char* DayOfMonthSuffix(std::string_view d) {
  // The stored text is compared as it is, so 01 or 02 with a leading zero get th.
  if (d == "1" || d == "21" || d == "31") return LoadString(StringId::OrdinalSt);
  if (d == "2" || d == "22") return LoadString(StringId::OrdinalNd);
  if (d == "3" || d == "23") return LoadString(StringId::OrdinalRd);
  return LoadString(StringId::OrdinalTh);
}

std::string FrequencyName(int32_t frequency) {
  if (frequency < kOnce || frequency > kEveryMonth) return {};
  // The name's resource id is FrequencyOnce plus the frequency value; anything outside kOnce to
  // kEveryMonth has no name.
  return LoadString(static_cast<StringId>(static_cast<int>(StringId::FrequencyOnce) + frequency));
}

StoredDate StoredDateOf(double date) {
  const platform::DateParts p = platform::DecodeDateTime(date);
  // The Day, Month and Year keys get fixed widths of 2, 2 and 4 digits.
  return {TwoDigits(p.day, 2), TwoDigits(p.month, 2), TwoDigits(p.year, 4)};
}

std::string StoredDateText(std::string_view day, std::string_view month, std::string_view year,
                           const platform::LocaleFormats& locale) {
  auto d = TryStrToInt(day), m = TryStrToInt(month), y = TryStrToInt(year);
  // Any part that is not a number, or parts that make no date, give an empty text.
  if (!d || !m || !y) return {};
  auto date = platform::TryEncodeDateTime({*y, *m, *d, 0, 0, 0, 0});
  return date ? platform::FormatDateTime(locale.shortDateFormat, *date, locale) : std::string();
}

std::string ScheduleText(const StoredSchedule& s, const platform::LocaleFormats& locale) {
  const std::string at = " " + Word(StringId::ScheduleAt) + " ";
  switch (s.frequency) {
    case kOnce: {
      std::string date = StoredDateText(s.day, s.month, s.year, locale);
      // Without a readable date the text starts with the at word alone; the time is shown as
      // stored, not reformatted as it is for day, week and month events.
      return (date.empty() ? Word(StringId::ScheduleAt) + " " : date + at) + s.time;
    }
    case kEveryMillisecond:
      return EveryNthShort(s.period, StringId::ScheduleEveryMillisecond,
                           StringId::ScheduleEveryTwoMilliseconds, StringId::ScheduleMillisecond);
    case kEverySecond:
      return EveryNthShort(s.period, StringId::ScheduleEverySecond, StringId::ScheduleEveryTwoSeconds,
                           StringId::ScheduleSecond);
    case kEveryMinute:
      // Minute and hour events keep a plain number in Time, shown with the past-the-minute or
      // past-the-hour words.
      return EveryNth(s.period, StringId::ScheduleMinute) + ", " + s.time + " " +
             Word(StringId::ScheduleSecondPastTheMinute);
    case kEveryHour:
      return EveryNth(s.period, StringId::ScheduleHour) + ", " + s.time + " " +
             Word(StringId::ScheduleMinutePastTheHour);
    case kEveryDay:
      return Word(StringId::ScheduleEveryDay) + at + ShownTime(s.time, locale);
    case kEveryWeek:
      return Word(StringId::ScheduleEvery) + " " + DayName(s.dayOfWeek) + at + ShownTime(s.time, locale);
    case kEveryMonth:
      return Word(StringId::ScheduleEvery) + " " + s.dayOfMonth + DayOfMonthSuffix(s.dayOfMonth) + at +
             ShownTime(s.time, locale);
    default:
      return {};
  }
}

int32_t MillisecondsFromTenths(int32_t tenths) {
  // The product is taken in 64 bits and clamped, so 30,000,000 tenths would be 3,000,000,000 ms
  // and becomes INT32_MAX.
  const int64_t ms = int64_t{tenths} * 100;
  return static_cast<int32_t>(std::clamp<int64_t>(ms, INT32_MIN, INT32_MAX));
}

std::vector<std::size_t> ListPositions(const std::vector<int32_t>& orders) {
  // Returns the indexes into orders in the order the list shows them.
  std::vector<std::size_t> list;
  list.reserve(orders.size());
  if (std::all_of(orders.begin(), orders.end(), [](int32_t o) { return o >= 0; })) {
    // Without negative orders the list stays sorted, so the rule comes to: the zeros on top, the
    // one read last first, then the others by Order, equal ones in reading order.
    for (std::size_t i = orders.size(); i-- > 0;)
      if (orders[i] == 0) list.push_back(i);
    // The reverse walk above puts the zero that was read last on top.
    const std::size_t zeros = list.size();
    for (std::size_t i = 0; i < orders.size(); ++i)
      if (orders[i] != 0) list.push_back(i);
    std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(zeros), list.end(),
                     [&](std::size_t a, std::size_t b) { return orders[a] < orders[b]; });
    return list;
  }
  // A negative order can end up below a zero, and the list is no longer sorted: insert one by one.
  for (std::size_t i = 0; i < orders.size(); ++i) {
    auto at = list.end();
    // Each zero goes to the top. Any other order goes before the first entry with a greater order,
    // so after equal ones, or to the end. With {-1, 0} the -1 is placed first and the zero then
    // goes above it, giving {1, 0}.
    if (list.empty() || orders[i] == 0)
      at = list.begin();
    else
      at = std::find_if(list.begin(), list.end(), [&](std::size_t j) { return orders[j] > orders[i]; });
    list.insert(at, i);
  }
  return list;
}

}  // namespace qor::scheduler
