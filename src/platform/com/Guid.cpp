/*
 * Converts identifiers between their dashed hex text, 36 characters or 38 with braces, and the
 * fields of Guid. Parsing reads each group with ReadHex, which advances one shared position, and
 * checks each dash between groups. Printing always gives the braced upper-case form.
 */
#include "platform/com/Guid.h"

#include <cstdio>

#include "platform/text/HexDigit.h"

namespace qor::com {

namespace {

// Reads exactly `digits` hex digits at `at` into `out`, moving `at` past each one. It is false on
// a short text or a non-hex character; for example "1a2B" gives 0x1A2B.
bool ReadHex(std::string_view s, std::size_t& at, int digits, uint64_t& out) {
  out = 0;
  for (int i = 0; i < digits; ++i, ++at) {
    if (at >= s.size()) return false;
    int v = platform::HexDigitValue(s[at]);
    if (v < 0) return false;
    out = out * 16 + static_cast<uint64_t>(v);
  }
  return true;
}

}  // namespace

std::optional<Guid> Guid::Parse(std::string_view text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  Guid g;
  std::size_t at = 0;
  uint64_t v;
  auto dash = [&]() { return at < text.size() && text[at++] == '-'; };
  if (!ReadHex(text, at, 8, v)) return std::nullopt;
  g.data1 = static_cast<uint32_t>(v);
  if (!dash() || !ReadHex(text, at, 4, v)) return std::nullopt;
  g.data2 = static_cast<uint16_t>(v);
  if (!dash() || !ReadHex(text, at, 4, v)) return std::nullopt;
  g.data3 = static_cast<uint16_t>(v);
  if (!dash()) return std::nullopt;
  // The last eight bytes take two hex digits each, with one dash before the third byte.
  for (int i = 0; i < 8; ++i) {
    if (i == 2 && !dash()) return std::nullopt;
    if (!ReadHex(text, at, 2, v)) return std::nullopt;
    g.data4[static_cast<std::size_t>(i)] = static_cast<uint8_t>(v);
  }
  return g;
}

std::string Guid::ToString() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3, data4[0],
                data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
  return buf;
}

}  // namespace qor::com
