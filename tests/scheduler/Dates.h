// Dates in tests as readable texts: "2026-03-10 10:15:40.300" to a DATE and back.
#pragma once

#include <cstdio>
#include <string>

#include "platform/datetime/DateTime.h"

namespace qor::scheduler::test {

inline double At(const char* text) {
  platform::DateParts p;
  int n = std::sscanf(text, "%d-%d-%d %d:%d:%d.%d", &p.year, &p.month, &p.day, &p.hour, &p.minute, &p.second,
                      &p.millisecond);
  if (n < 3) throw std::invalid_argument(text);
  return platform::EncodeDateTime(p);
}

inline std::string Show(double date) {
  return platform::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", date, platform::LocaleFormats{});
}

}  // namespace qor::scheduler::test
