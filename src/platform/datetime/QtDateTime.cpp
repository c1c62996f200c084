#include "platform/datetime/QtDateTime.h"

#include <algorithm>
#include <ctime>

#include "platform/text/AnsiText.h"
#include "platform/ui/QtText.h"

namespace qor::platform {

namespace {


// The first character of a Qt pattern that is neither a letter nor inside quotes.
char SeparatorOf(const QString& pattern, char fallback) {
  bool quoted = false;
  for (QChar c : pattern) {
    if (c == u'\'') quoted = !quoted;
    else if (!quoted && !c.isLetter() && c != u' ' && c.unicode() < 0x80) return static_cast<char>(c.unicode());
  }
  return fallback;
}

// Qt's pattern letters to ours: M month, m minutes, H/h hours, AP/ap markers, t the time zone
// (dropped, with the blank before it); the separator becomes "/" or ":" so it follows the locale's.
std::string Translate(const QString& qt, char separator, char placeholder) {
  std::string out;
  bool quoted = false;
  for (qsizetype i = 0; i < qt.size(); ++i) {
    const QChar c = qt[i];
    if (c == u'\'') {
      quoted = !quoted;
      out += '\'';
      continue;
    }
    if (quoted) {
      out += ui::ToCodePage(QString(c));
      continue;
    }
    const char16_t u = c.unicode();
    if (u == 't') {
      while (i + 1 < qt.size() && qt[i + 1] == u't') ++i;
      while (!out.empty() && out.back() == ' ') out.pop_back();
    } else if (u == 'A' || u == 'a') {
      if (i + 1 < qt.size() && (qt[i + 1] == u'P' || qt[i + 1] == u'p')) ++i;
      out += "ampm";
    } else if (u == 'M') {
      out += 'm';
    } else if (u == 'm') {
      out += 'n';
    } else if (u == 'H') {
      out += 'h';
    } else if (u < 0x80 && static_cast<char>(u) == separator) {
      out += placeholder;
    } else {
      out += ui::ToCodePage(QString(c));
    }
  }
  return out;
}

}  // namespace

double FromQDateTime(const QDateTime& dateTime) {
  if (!dateTime.isValid()) return 0;
  const QDateTime local = dateTime.toLocalTime();
  const QDate d = local.date();
  const QTime t = local.time();
  return TryEncodeDateTime({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()}).value_or(0);
}

QDateTime ToQDateTime(double date) {
  const DateParts p = DecodeDateTime(date);
  return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.millisecond));
}

double Now() {
  // The system's clock and time zone directly: every Add of an event log asks, and a QDateTime in
  // local time costs several times as much.
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  return TryEncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                            std::min(local.tm_sec, 59), static_cast<int>(ts.tv_nsec / 1000000)})
      .value_or(0);
}

LocaleFormats LocaleFormatsOf(const QLocale& locale) {
  LocaleFormats f;
  const QString date = locale.dateFormat(QLocale::ShortFormat);
  const QString time = locale.timeFormat(QLocale::LongFormat);
  f.dateSeparator = SeparatorOf(date, '/');
  f.timeSeparator = SeparatorOf(time, ':');
  f.shortDateFormat = Translate(date, f.dateSeparator, '/');
  if (f.shortDateFormat.find("mmm") != std::string::npos) {
    // Short dates are numbers, so they read back (the C locale names the month).
    f.shortDateFormat = "dd/mm/yyyy";
    f.dateSeparator = '/';
  }
  f.longTimeFormat = Translate(time, f.timeSeparator, ':');
  f.amText = ui::ToCodePage(locale.amText());
  f.pmText = ui::ToCodePage(locale.pmText());
  for (int m = 1; m <= 12; ++m) {
    f.shortMonthNames[static_cast<std::size_t>(m - 1)] = ui::ToCodePage(locale.monthName(m, QLocale::ShortFormat));
    f.longMonthNames[static_cast<std::size_t>(m - 1)] = ui::ToCodePage(locale.monthName(m, QLocale::LongFormat));
  }
  for (int d = 1; d <= 7; ++d) {  // Qt counts from Monday, we from Sunday
    f.shortDayNames[static_cast<std::size_t>(d % 7)] = ui::ToCodePage(locale.dayName(d, QLocale::ShortFormat));
    f.longDayNames[static_cast<std::size_t>(d % 7)] = ui::ToCodePage(locale.dayName(d, QLocale::LongFormat));
  }
  return f;
}

}  // namespace qor::platform
