// Texts between the components and Qt's widgets: 8-bit texts in the system code page and UTF-16
// automation strings to QString and back. Widgets are one of the two places strings change
// encoding (the automation boundary is the other).
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "platform/text/AnsiText.h"

namespace qor::ui {

inline QString ToQString(std::u16string_view wide) {
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}
inline QString ToQString(std::string_view ansi) { return ToQString(platform::FromAnsi(ansi)); }
inline std::u16string ToWide(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

}  // namespace qor::ui
