// The Qt side of dates and times: DATE to and from QDateTime in local time, the clock, and a
// locale's formats taken from QLocale.
#pragma once

#include <QDateTime>
#include <QLocale>

#include "platform/datetime/DateTime.h"

namespace qor::platform {

// Local time; an invalid QDateTime gives 0 (1899-12-30).
double FromQDateTime(const QDateTime& dateTime);
QDateTime ToQDateTime(double date);
// The current local time as a DATE.
double Now();
// The short date format, long time format (without the time zone), separators, morning and
// afternoon texts, and month and day names of a locale. A short date that names the month (as the
// C locale's does) becomes "dd/mm/yyyy", so that every short date reads back.
LocaleFormats LocaleFormatsOf(const QLocale& locale);

}  // namespace qor::platform
