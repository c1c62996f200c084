/*
 * Text and value codecs for the LCS XML reader and writer: XML character escaping and unescaping,
 * line-wrapped Base64, six-decimal fixed formatting of doubles, and lenient parsing of a number at
 * the start of a text. The functions are independent and share only a compile-time Base64 decode
 * table and a few space and sign helpers. The Append forms write into the caller's string so the
 * writer can build a whole document in one buffer, and Escape and EncodeBase64 just wrap them.
 */
#include "config_store/LcsXmlCodec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace qor::lcs {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int8_t kSkip = -1, kPad = -2;
// Every byte outside the alphabet maps to kSkip, so the decoder passes over line feeds and spaces;
// only '=' maps to kPad.
constexpr std::array<int8_t, 256> kBase64Values = [] {
  std::array<int8_t, 256> t{};
  t.fill(kSkip);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  t['='] = kPad;
  return t;
}();

// The same set as isspace in the C locale: space plus tab, line feed, vertical tab, form feed and
// carriage return, which run from '\t' to '\r'.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view SkipSpace(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsCSpace(s[i])) ++i;
  return s.substr(i);
}

// Takes an optional "+" or "-" off the front; true for "-".
bool TakeSign(std::string_view& s) {
  if (s.empty() || (s[0] != '+' && s[0] != '-')) return false;
  bool negative = s[0] == '-';
  s.remove_prefix(1);
  return negative;
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* ref;
    switch (text[i]) {
      case '&': ref = "&amp;"; break;
      case '<': ref = "&lt;"; break;
      case '>': ref = "&gt;"; break;
      case '"': ref = "&quot;"; break;
      case '\'': ref = "&apos;"; break;
      default: continue;
    }
    // Copies the plain run since the last special character in one append before adding the
    // reference.
    out.append(text.data() + start, i - start);
    out += ref;
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
}

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text);
  return out;
}

std::string Unescape(std::string_view text) {
  static constexpr struct {
    std::string_view ref;
    char ch;
  } kRefs[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  // A consumed reference is skipped whole, so "&amp;lt;" becomes "&lt;" and not "<".
  while (i < text.size()) {
    std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text.data() + i, amp - i);
    std::string_view rest = text.substr(amp);
    bool matched = false;
    for (const auto& r : kRefs) {
      if (rest.starts_with(r.ref)) {
        out += r.ch;
        i = amp + r.ref.size();
        matched = true;
        break;
      }
    }
    // An '&' that starts none of the five references is kept and scanning resumes after it, so
    // "a&b" stays "a&b".
    if (!matched) {
      out += '&';
      i = amp + 1;
    }
  }
  if (i < text.size()) out.append(text.data() + i, text.size() - i);
  return out;
}

void AppendBase64(std::string& out, std::string_view bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  // Four characters per started group of three bytes, one line feed per 57 bytes, plus one; for
  // 100 bytes that is 136 + 1 + 1.
  out.reserve(out.size() + (n + 2) / 3 * 4 + n / 57 + 1);
  std::size_t i = 0;
  int groupsOnLine = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t{b[i]} << 16) | (uint32_t{b[i + 1]} << 8) | b[i + 2];
    char g[4] = {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    out.append(g, 4);
    // Only full groups count, so exactly 57 bytes give 76 characters followed by a line feed,
    // while the padded tail group never adds one.
    if (++groupsOnLine == 19) {  // 76 characters
      out += '\n';
      groupsOnLine = 0;
    }
  }
  std::size_t left = n - i;
  if (left == 1) {
    uint32_t v = uint32_t{b[i]} << 16;
    char g[4] = {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
    out.append(g, 4);
  } else if (left == 2) {
    uint32_t v = (uint32_t{b[i]} << 16) | (uint32_t{b[i + 1]} << 8);
    char g[4] = {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    out.append(g, 4);
  }
}

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  AppendBase64(out, bytes);
  return out;
}

std::string DecodeBase64(std::string_view text) {
  std::string out;
  if (text.size() < 4) return out;
  // Three bytes per four characters plus room for an unpadded tail group; the string is cut to the
  // bytes written at the end.
  out.resize(text.size() / 4 * 3 + 3);
  char* o = out.data();
  auto emit = [&o](uint32_t group, int bytes) {  // the top `bytes` bytes of a 24-bit group
    for (int k = 0; k < bytes; ++k) *o++ = static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
  };
  uint32_t acc = 0;
  int count = 0;    // characters in the current group
  int padding = 0;  // "=" among them, read as zero bits
  for (unsigned char c : text) {
    int v = kBase64Values[c];
    if (v < 0) {
      if (v == kSkip) continue;
      ++padding;
      v = 0;
    }
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      // For "QQ==" the count reaches 4 with two pads, so one byte is emitted.
      emit(acc, std::max(0, 3 - padding));  // a group of four gives three bytes less one per "="
      acc = 0;
      count = padding = 0;
    }
  }
  // A last group without its padding decodes as if it were padded; "=" alone gives nothing.
  if (int real = count - padding; count > 0 && real >= 2) emit(acc << (6 * (4 - count)), real - 1);
  // Trims the over-allocation to what emit actually wrote.
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

void AppendFixed6(std::string& out, double value) {
  if (std::isnan(value)) {
    out += std::signbit(value) ? "-nan" : "nan";
    return;
  }
  char buf[400];  // DBL_MAX has 309 integer digits
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  out.append(buf, r.ptr);
}

int32_t LeadingInt32(std::string_view text) {
  std::string_view s = SkipSpace(text);
  bool negative = TakeSign(s);
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    // Capping at 2^31 lets "-2147483648" negate to exactly INT32_MIN, while "99999999999" stays at
    // 2^31 and is clamped to INT32_MAX below.
    if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) {
      v = int64_t{std::numeric_limits<int32_t>::max()} + 1;  // saturate, keep scanning harmlessly
    }
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

double LeadingDouble(std::string_view text) {
  std::string_view s = SkipSpace(text);
  bool negative = TakeSign(s);
  // from_chars would take a second sign; a number starts with a digit, ".", or a special word.
  if (s.empty() || s[0] == '+' || s[0] == '-') return 0.0;
  double v = 0.0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large becomes infinity, too small becomes zero, as strtod does.
    std::string_view num(s.data(), static_cast<std::size_t>(r.ptr - s.data()));
    // Whether the exponent is negative decides the direction: "1e-400" becomes 0 and "1e400"
    // becomes infinity.
    std::size_t e = num.find_first_of("eE");
    bool tiny = e != std::string_view::npos && e + 1 < num.size() && num[e + 1] == '-';
    v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (r.ec != std::errc()) {
    v = 0.0;
  }
  // The sign is applied after parsing, so "-1e400" gives negative infinity and "-0" gives negative
  // zero.
  return negative ? -v : v;
}

}  // namespace qor::lcs
