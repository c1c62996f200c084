#include "platform/text/AnsiText.h"

#include <algorithm>
#include <array>

namespace qor::platform {

namespace {

// 0x80..0x9F of Windows-1252. The five unassigned bytes map to the C1 controls of the same value,
// as the system's own conversion does, so every byte survives a round trip.
constexpr char16_t kHighRow[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

bool ToAnsiChar(char16_t c, char& out) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    out = static_cast<char>(c);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (kHighRow[i] == c) {
      out = static_cast<char>(0x80 + i);
      return true;
    }
  }
  out = '?';
  return false;
}

std::string ToAnsi(std::u16string_view text) {
  // This runs for every text crossing the automation boundary: plain ASCII goes in one pass.
  std::string out(text.size(), '\0');
  char* o = out.data();
  std::size_t i = 0;
  for (; i < text.size() && text[i] < 0x80; ++i) o[i] = static_cast<char>(text[i]);
  if (i == text.size()) return out;
  std::size_t n = i;
  for (; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      ++i;  // a character beyond the basic plane is one character
    ToAnsiChar(c, o[n++]);
  }
  out.resize(n);
  return out;
}

std::u16string FromAnsi(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    out[i] = (b >= 0x80 && b < 0xA0) ? kHighRow[b - 0x80] : static_cast<char16_t>(b);
  }
  return out;
}

}  // namespace qor::platform
