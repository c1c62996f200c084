/*
 * Converts between automation DATE values and calendar parts, prints a DATE through a letter
 * pattern, and reads dates and times typed in a locale's order. Encoding and decoding go through a
 * civil-day count from 1970-01-01, shifted by kUnixToDate to the DATE's day 0. The parsers share
 * one Scan cursor: ScanDate and ScanTime each consume what they recognise, and the Try functions
 * require the cursor to reach the end. The throwing forms wrap the Try ones. A negative DATE keeps
 * its time fraction counting away from zero: Combine builds it that way and DecodeDateTime undoes
 * it.
 */
#include "platform/datetime/DateTime.h"

#include <cmath>

namespace qor::platform {

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kUnixToDate = 25569;  // 1970-01-01 is day 25569 after 1899-12-30
// Bounds in DATE day numbers, which are days after 1899-12-30; DecodeDateTime rejects whole days
// outside them.
constexpr int64_t kFirstDay = -693593;  // 0001-01-01
constexpr int64_t kLastDay = 2958465;   // 9999-12-31

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count as months of the previous year, so the leap day falls at the end of
  // a March-based year.
  y -= m <= 2;
  // Floor division for negative years: y = -1 gives era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year: March 1 is 0, and January 1 is (153*10+2)/5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Trace for 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, so 4*146097 + 135080 -
  // 719468 = 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  // After this shift, day 0 is 0000-03-01, the start of an era; the era division below floors for
  // negative counts.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Year of the era, 0..399, with the leap days taken out so each year divides as 365 days.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Maps the March-based month back, so mp 10 and 11 become January and February of the next year.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool StartsWithNoCase(std::string_view s, std::size_t at, std::string_view word) {
  // Needs at <= s.size(). An empty word never matches, so an empty locale am or pm text is
  // skipped.
  if (word.empty() || s.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (Upper(s[at + k]) != Upper(word[k])) return false;
  return true;
}

// `value` (0 or more) with at least `digits` digits; this runs for every event a log shows or writes.
void AppendNumber(std::string& out, int value, int digits) {
  // Twelve bytes hold every digit of an unsigned value. Negative values print as 0. Padding also
  // stops at the buffer's start. Example: 7 with 2 digits gives "07"; 2026 with 2 digits stays
  // "2026".
  char buf[12];
  char* end = buf + sizeof buf;
  char* p = end;
  unsigned v = static_cast<unsigned>(value < 0 ? 0 : value);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && p > buf);
  while (end - p < digits && p > buf) *--p = '0';
  out.append(p, static_cast<std::size_t>(end - p));
}

// Does an am/pm marker follow the hour at `from`, before the next hour and outside quotes?
bool TwelveHourClock(std::string_view p, std::size_t from) {
  // Example: "hh:nn ampm" is true, while "hh ... hh ampm" is false, because the second hour is
  // reached first.
  char quote = 0;
  for (std::size_t i = from; i < p.size(); ++i) {
    char c = p[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (Upper(c) == 'H') {
      return false;
    } else if (StartsWithNoCase(p, i, "ampm") || StartsWithNoCase(p, i, "am/pm")) {
      return true;
    }
  }
  return false;
}

// A cursor over a text for the date and time scanners.
struct Scan {
  // A view only: the scanned text must outlive the Scan.
  std::string_view s;
  std::size_t pos = 0;

  void Blanks() {
    while (pos < s.size() && s[pos] == ' ') ++pos;
  }
  bool Char(char c) {
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Up to nine digits; `digits` gets how many there were.
  bool Number(int& value, int& digits) {
    std::size_t start = pos;
    value = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 9) value = value * 10 + (s[pos++] - '0');
    digits = static_cast<int>(pos - start);
    // A tenth digit fails the number instead of leaving the rest for the next field.
    if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') return false;
    return digits > 0;
  }
  bool AtEnd() const { return pos == s.size(); }
};

enum class DateOrder { MDY, DMY, YMD };

// The first unquoted d, m or y decides the order; a pattern with none reads as month, day, year.
DateOrder OrderOf(std::string_view format) {
  char quote = 0;
  for (char c : format) {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    switch (Upper(c)) {
      case 'D': return DateOrder::DMY;
      case 'M': return DateOrder::MDY;
      case 'Y': return DateOrder::YMD;
      default: break;
    }
  }
  return DateOrder::MDY;
}

std::optional<int64_t> ScanDate(Scan& sc, const LocaleFormats& locale, double now) {
  int n[3] = {0, 0, 0}, digits[3] = {0, 0, 0};
  sc.Blanks();
  // Two numbers are required and a third is optional; blanks between them are not accepted.
  if (!sc.Number(n[0], digits[0]) || !sc.Char(locale.dateSeparator) || !sc.Number(n[1], digits[1])) return std::nullopt;
  int count = 2;
  if (sc.Char(locale.dateSeparator)) {
    if (!sc.Number(n[2], digits[2])) return std::nullopt;
    count = 3;
  }
  const DateParts today = DecodeDateTime(now);
  // yearDigits starts at 4, so a date without a year keeps today's year unchanged.
  int y = today.year, m = 0, d = 0, yearDigits = 4;
  const DateOrder order = OrderOf(locale.shortDateFormat);
  if (count == 2) {
    // With only two numbers, a YMD locale also reads month then day.
    if (order == DateOrder::DMY) d = n[0], m = n[1];
    else m = n[0], d = n[1];
  } else if (order == DateOrder::DMY) {
    d = n[0], m = n[1], y = n[2], yearDigits = digits[2];
  } else if (order == DateOrder::MDY) {
    m = n[0], d = n[1], y = n[2], yearDigits = digits[2];
  } else {
    y = n[0], m = n[1], d = n[2], yearDigits = digits[0];
  }
  // Only one- and two-digit years are moved: "123" stays year 123.
  if (yearDigits <= 2) {
    // Within 50 years of now: with now in 2026, 30 is 2030 and 80 is 1980.
    const int century = today.year - 50;
    y += century / 100 * 100;
    if (y < century) y += 100;
  }
  // Rejects month 13, February 30 and year 0, among others.
  if (!IsValidDate(y, m, d)) return std::nullopt;
  return DaysFromCivil(y, m, d) + kUnixToDate;
}

// The marker at the cursor: 0 none, 1 am, 2 pm.
int ScanAmPm(Scan& sc, const LocaleFormats& locale) {
  // The locale's texts are tried before the plain "am" and "pm". A match moves the cursor; no
  // match leaves it.
  for (auto [word, kind] : {std::pair<std::string_view, int>{locale.amText, 1}, {locale.pmText, 2}, {"am", 1}, {"pm", 2}}) {
    if (StartsWithNoCase(sc.s, sc.pos, word)) {
      sc.pos += word.size();
      return kind;
    }
  }
  return 0;
}

std::optional<double> ScanTime(Scan& sc, const LocaleFormats& locale) {
  sc.Blanks();
  // The marker may come before the hour, as in "pm 3:15".
  int marker = ScanAmPm(sc, locale);
  if (marker) sc.Blanks();
  int h = 0, m = 0, s = 0, ms = 0, digits = 0;
  if (!sc.Number(h, digits)) return std::nullopt;
  if (sc.Char(locale.timeSeparator)) {
    if (!sc.Number(m, digits)) return std::nullopt;
    if (sc.Char(locale.timeSeparator)) {
      if (!sc.Number(s, digits)) return std::nullopt;
      // The digits after "." are the millisecond count itself, so ".5" is 5 ms.
      if (sc.Char('.') && !sc.Number(ms, digits)) return std::nullopt;
    }
  }
  sc.Blanks();
  if (!marker) {
    marker = ScanAmPm(sc, locale);
    sc.Blanks();
  }
  if (marker) {
    // With a marker, the hour must be 0..12. Example: "12:30 am" gives hour 0, and "1 pm" gives
    // 13.
    if (h > 12) return std::nullopt;
    if (marker == 1 && h == 12) h = 0;
    if (marker == 2 && h < 12) h += 12;
  }
  if (!IsValidTime(h, m, s, ms)) return std::nullopt;
  // Example: 18:00 gives 64800000 / 86400000 = 0.75.
  return ((h * 3600 + m * 60 + s) * 1000.0 + ms) / kMsPerDay;
}

// Example: day -1 with 6:00 (0.25) gives -1.25.
double Combine(int64_t day, double time) { return day < 0 ? day - time : day + time; }

}  // namespace

bool IsValidDate(int year, int month, int day) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  // A leap year adds one day to February only.
  return day <= kDays[month - 1] + (month == 2 && IsLeap(year));
}

bool IsValidTime(int hour, int minute, int second, int millisecond) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 && millisecond >= 0 &&
         millisecond < 1000;
}

std::optional<double> TryEncodeDateTime(const DateParts& p) {
  if (!IsValidDate(p.year, p.month, p.day) || !IsValidTime(p.hour, p.minute, p.second, p.millisecond))
    return std::nullopt;
  const int64_t day = DaysFromCivil(p.year, p.month, p.day) + kUnixToDate;
  const double time = ((p.hour * 3600 + p.minute * 60 + p.second) * 1000.0 + p.millisecond) / kMsPerDay;
  return Combine(day, time);
}

double EncodeDateTime(const DateParts& p) {
  if (!IsValidDate(p.year, p.month, p.day)) throw EConvertError("Invalid argument to date encode");
  if (!IsValidTime(p.hour, p.minute, p.second, p.millisecond)) throw EConvertError("Invalid argument to time encode");
  // Both checks above passed, so the optional holds a value.
  return *TryEncodeDateTime(p);
}

DateParts DecodeDateTime(double date) {
  DateParts p;
  // Non-finite or far-out values give the default parts, 1899-12-30 midnight.
  if (!std::isfinite(date) || date < kFirstDay - 1 || date > kLastDay + 1) return p;
  // Rounded to the millisecond as a whole, so 0.99999999 is the next day at midnight.
  const int64_t total = std::llround(date * kMsPerDay);
  // Trace: -1.25 gives total -108000000, day -1 and ms 21600000, which is 6:00 on 1899-12-29.
  const int64_t day = total / kMsPerDay;  // towards zero: the time of a negative DATE counts backwards
  int64_t ms = (total < 0 ? -total : total) % kMsPerDay;
  // Checked again after rounding, which can carry past the last day.
  if (day < kFirstDay || day > kLastDay) return p;
  // DATE day numbers are shifted to the 1970-based civil count.
  CivilFromDays(day - kUnixToDate, p.year, p.month, p.day);
  p.millisecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  p.second = static_cast<int>(ms % 60);
  p.minute = static_cast<int>(ms / 60 % 60);
  p.hour = static_cast<int>(ms / 3600);
  return p;
}

int DayOfWeek(double date) {
  const DateParts p = DecodeDateTime(date);
  const int64_t days = DaysFromCivil(p.year, p.month, p.day);  // 1970-01-01 was a Thursday
  // Adding 7 keeps the remainder non-negative before 1970; 4 is Thursday. Example: 1970-01-04
  // gives (3+7+4)%7 = 0, Sunday.
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

std::string FormatDateTime(std::string_view p, double date, const LocaleFormats& locale) {
  const DateParts t = DecodeDateTime(date);
  std::string out;
  out.reserve(p.size() + 8);
  char lastToken = 0;
  int hourForMarker = t.hour;
  for (std::size_t i = 0; i < p.size();) {
    const char c = p[i];
    if (c == '\'' || c == '"') {
      std::size_t end = p.find(c, i + 1);
      // An unclosed quote copies the rest of the pattern.
      if (end == std::string_view::npos) end = p.size();
      out.append(p.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    if (!IsLetter(c)) {
      out += c == ':' ? locale.timeSeparator : c == '/' ? locale.dateSeparator : c;
      ++i;
      continue;
    }
    char token = Upper(c);
    if (token == 'A') {
      lastToken = token;
      const bool pm = hourForMarker >= 12;
      if (StartsWithNoCase(p, i, "ampm")) {
        out += pm ? locale.pmText : locale.amText;
        i += 4;
      } else if (StartsWithNoCase(p, i, "am/pm")) {
        // Copies two letters of the pattern's own "am/pm": the first two for morning and the last
        // two for afternoon, keeping their case.
        out.append(p.substr(pm ? i + 3 : i, 2));
        i += 5;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    // Literals do not reset lastToken, so in "hh:mm" the "mm" prints minutes.
    if (token == 'M' && lastToken == 'H') token = 'N';
    lastToken = token;
    std::size_t count = 1;
    while (i + count < p.size() && Upper(p[i + count]) == Upper(c)) ++count;
    switch (token) {
      case 'D':
        if (count <= 2) AppendNumber(out, t.day, static_cast<int>(count));
        else if (count == 3) out += locale.shortDayNames[static_cast<std::size_t>(DayOfWeek(date))];
        else out += locale.longDayNames[static_cast<std::size_t>(DayOfWeek(date))];
        break;
      case 'M':
        if (count <= 2) AppendNumber(out, t.month, static_cast<int>(count));
        else if (count == 3) out += locale.shortMonthNames[static_cast<std::size_t>(t.month - 1)];
        else out += locale.longMonthNames[static_cast<std::size_t>(t.month - 1)];
        break;
      case 'Y':
        // Any run longer than two prints four digits; "yy" prints the year modulo 100.
        if (count <= 2) AppendNumber(out, t.year % 100, 2);
        else AppendNumber(out, t.year, 4);
        break;
      case 'H': {
        int h = t.hour;
        // Looks only after this run. Example: 13:05 with "h:nn ampm" prints 1.
        if (TwelveHourClock(p, i + count)) {
          h %= 12;
          if (h == 0) h = 12;
        }
        // Runs longer than two still pad to two digits.
        AppendNumber(out, h, count == 1 ? 1 : 2);
        break;
      }
      case 'N': AppendNumber(out, t.minute, count == 1 ? 1 : 2); break;
      case 'S': AppendNumber(out, t.second, count == 1 ? 1 : 2); break;
      case 'Z': AppendNumber(out, t.millisecond, count == 1 ? 1 : 3); break;
      // Letters with no meaning are copied as they stand.
      default: out.append(p.substr(i, count)); break;
    }
    i += count;
  }
  return out;
}

std::string DateTimeToStr(double date, const LocaleFormats& locale) {
  return FormatDateTime(locale.shortDateFormat, date, locale) + " " + FormatDateTime(locale.longTimeFormat, date, locale);
}

std::optional<double> TryStrToDate(std::string_view text, const LocaleFormats& locale, double now) {
  Scan sc{text};
  auto day = ScanDate(sc, locale, now);
  // Trailing blanks are allowed before the end check.
  sc.Blanks();
  if (!day || !sc.AtEnd()) return std::nullopt;
  return static_cast<double>(*day);
}

std::optional<double> TryStrToTime(std::string_view text, const LocaleFormats& locale) {
  Scan sc{text};
  auto time = ScanTime(sc, locale);
  // ScanTime already skipped trailing blanks, so AtEnd is enough.
  if (!time || !sc.AtEnd()) return std::nullopt;
  return time;
}

std::optional<double> TryStrToDateTime(std::string_view text, const LocaleFormats& locale, double now) {
  Scan sc{text};
  if (auto day = ScanDate(sc, locale, now)) {
    sc.Blanks();
    if (sc.AtEnd()) return static_cast<double>(*day);
    auto time = ScanTime(sc, locale);
    if (time && sc.AtEnd()) return Combine(*day, *time);
    return std::nullopt;
  }
  // When no date leads the text, the whole text is read again as a time. Example: "14:30" fails
  // ScanDate at ':' and gives 14:30 on day 0.
  return TryStrToTime(text, locale);
}

namespace {
double OrThrow(std::optional<double> v, std::string_view text, const char* what) {
  if (!v) throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
  return *v;
}
}  // namespace

double StrToDate(std::string_view text, const LocaleFormats& locale, double now) {
  return OrThrow(TryStrToDate(text, locale, now), text, "date");
}
double StrToTime(std::string_view text, const LocaleFormats& locale) {
  return OrThrow(TryStrToTime(text, locale), text, "time");
}
double StrToDateTime(std::string_view text, const LocaleFormats& locale, double now) {
  return OrThrow(TryStrToDateTime(text, locale, now), text, "date and time");
}

}  // namespace qor::platform
