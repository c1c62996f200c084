/*
 * Splits texts at a single separator character, with part and separator numbers counted from 1,
 * all built on NthSeparator. Out-of-range numbers give the whole text or an empty result and never
 * throw.
 */
#include "support/StrUtil.h"

#include <algorithm>
#include <climits>

namespace qor::support {

namespace {

// Offset of the n-th separator (n >= 1), npos when there are fewer.
std::size_t NthSeparator(std::string_view text, int n, char separator) {
  if (n < 1) return std::string_view::npos;
  std::size_t at = std::string_view::npos;
  for (int i = 0; i < n; ++i) {
    // Each search starts just past the previous hit; e.g. in "a.b.c" with n 2 the finds return 1
    // and then 3.
    at = text.find(separator, at == std::string_view::npos ? 0 : at + 1);
    if (at == std::string_view::npos) break;
  }
  return at;
}

}  // namespace

int CountParts(std::string_view text, char separator) {
  if (text.empty()) return 0;
  return 1 + static_cast<int>(std::count(text.begin(), text.end(), separator));
}

int DelimiterPos(std::string_view text, int n, char separator) {
  std::size_t at = NthSeparator(text, n, separator);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string GetPart(std::string_view text, int n, char separator) {
  if (n == 0) return std::string(text);
  if (n < 0 || n > CountParts(text, separator)) return {};
  // Part n starts one past separator n-1; e.g. in "a.bc.d" part 2 starts at 2 and ends at the
  // separator at 4, giving "bc".
  std::size_t begin = n == 1 ? 0 : NthSeparator(text, n - 1, separator) + 1;
  std::size_t end = text.find(separator, begin);
  return std::string(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
}

std::string RemovePart(std::string_view text, int n, char separator) {
  int count = CountParts(text, separator);
  if (n < 1 || n > count) return std::string(text);
  std::size_t begin = n == 1 ? 0 : NthSeparator(text, n - 1, separator);  // keeps the separator before
  std::size_t end = NthSeparator(text, n, separator);                     // the one after, if any
  std::string result(text.substr(0, begin));
  // Removing part 1 drops the separator after it, so "a.b.c" gives "b.c". For a later part the
  // separator before it goes and the one after stays, so part 2 gives "a.c".
  if (n == 1) {
    if (end != std::string_view::npos) result.append(text.substr(end + 1));
  } else if (end != std::string_view::npos) {
    result.append(text.substr(end));
  }
  return result;
}

std::optional<int32_t> TryStrToInt(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  bool negative = false;
  if (b < e && (text[b] == '-' || text[b] == '+')) negative = text[b++] == '-';
  if (b == e) return std::nullopt;
  int64_t v = 0;
  for (std::size_t i = b; i < e; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
    // Stopping just past INT32_MAX + 1 keeps long digit runs from overflowing the 64-bit
    // accumulator while still letting "-2147483648" through; a positive 2147483648 is rejected
    // below.
    if (v > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

}  // namespace qor::support
