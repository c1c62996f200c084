/*
 * Converts text between the 8-bit code page and UTF-16, between UTF-8 and UTF-16, and escapes
 * 8-bit text onto one line. One 32-entry table for bytes 0x80..0x9F serves every conversion:
 * ToAnsiChar searches it in reverse, ToAnsi calls ToAnsiChar per character, FromAnsi indexes it,
 * and EscapeText uses it to find the unassigned bytes. No state outside that constant table is
 * shared, so any call may come in any order.
 */
#include "platform/text/AnsiText.h"

#include <algorithm>
#include <array>
#include <cstdio>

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
  // Below 0x80 and in 0xA0..0xFF the code page matches Unicode, so the byte is the code unit, e.g.
  // U+00E9 gives 0xE9.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    out = static_cast<char>(c);
    return true;
  }
  // A linear search of the high row: U+20AC is found at index 0 and gives 0x80; U+0081 gives 0x81
  // back.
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
  // This runs for every text crossing the automation boundary: short plain ASCII (names, paths)
  // goes through a buffer on the stack into the string in one copy.
  if (text.size() <= 64) {
    char buf[64];
    std::size_t i = 0;
    for (; i < text.size() && text[i] < 0x80; ++i) buf[i] = static_cast<char>(text[i]);
    // Returns only when every unit was ASCII; otherwise the general path below copies from the
    // start again.
    if (i == text.size()) return std::string(buf, i);
  }
  // One byte per UTF-16 unit is an upper bound, since a surrogate pair writes one byte; the string
  // is cut to n at the end.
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
    // For a pair, c still holds the high surrogate, which the table lacks, so one '?' is written;
    // the false result needs no handling because '?' is already stored.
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

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the count of continuation bytes: 110xxxxx one, 1110xxxx two, 11110xxx
    // three; a stray continuation byte or 0xF8 and above gives -1.
    int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; ok && k <= extra; ++k) {
      auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (ok && ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;  // overlong forms, surrogates and values past Unicode are malformed
    // Only one byte is skipped, so the rest are read again: E2 82 41 gives U+FFFD, U+FFFD, "A".
    if (!ok) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    // U+1F600 minus 0x10000 is 0xF600, giving 0xD800+0x3D = D83D and 0xDC00+0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string EscapeText(std::string_view text, bool quoted) {
  std::string out = quoted ? "\"" : "";
  for (unsigned char c : text) {
    if (c == '\\' || (quoted && c == '"')) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 32 || c == 127 || (c >= 0x80 && c < 0xA0 && kHighRow[c - 0x80] == c)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return quoted ? out + "\"" : out;
}

}  // namespace qor::platform
