// Letter case in the system code page (Windows-1252): the one fold every case-insensitive comparison
// of 8-bit texts uses (store names, messenger addresses), so that "é" and "É" are the same letter
// wherever the system says names ignore case.
#pragma once

#include <string>
#include <string_view>

namespace qor::platform {

// ASCII letters, the accented Latin-1 letters, and the four letters 0x9A, 0x9C, 0x9E, 0xFF whose
// capitals sit in the 0x80 row. Every other byte is its own capital.
constexpr unsigned char UpperAnsi(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

inline std::string UpperAnsiText(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(UpperAnsi(static_cast<unsigned char>(c)));
  return upper;
}

inline bool SameAnsiTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && UpperAnsi(static_cast<unsigned char>(a[i])) != UpperAnsi(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace qor::platform
