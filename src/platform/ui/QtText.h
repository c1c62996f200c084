// Texts between the components and Qt. Widgets are one of the two places strings change encoding
// (the automation boundary is the other), and these are the only ways across:
// - 8-bit texts in the system code page (Windows-1252, as files and the wire hold them):
//   FromCodePage and ToCodePage. Never QString's local 8-bit functions: they are UTF-8 here, which
//   turns a 1252 byte such as 0xF8 (ø) into U+FFFD and writes ø back as two bytes.
// - file and folder names: FromFileName and ToFileName, in the file system's encoding (UTF-8 here),
//   since those bytes are what open() is given; a name is not a text of the code page.
// - UTF-16 automation strings: ToQString and ToWide.
// - the string tables' texts (code page, in the user interface's language): FromResource.
#pragma once

#include <QFile>
#include <QString>
#include <string>
#include <string_view>

#include "platform/resources/Resources.h"
#include "platform/text/AnsiText.h"

namespace qor::ui {

inline QString ToQString(std::u16string_view wide) {
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}
inline std::u16string ToWide(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

// A code-page text for a widget; every byte has its character, so nothing is lost.
inline QString FromCodePage(std::string_view text) { return ToQString(platform::FromAnsi(text)); }
// What a person typed, in the code page; a character the code page lacks becomes '?'.
inline std::string ToCodePage(const QString& text) { return platform::ToAnsi(ToWide(text)); }

inline QString FromResource(platform::StringId id) { return FromCodePage(platform::LoadString(id)); }

inline QString FromFileName(std::string_view name) {
  return QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}
inline std::string ToFileName(const QString& name) { return QFile::encodeName(name).toStdString(); }

}  // namespace qor::ui
