// The value of one hexadecimal digit, for the readers of texts that carry bytes or numbers in hex.
#pragma once

namespace qor::platform {

// 0-15, or -1 for a character that is not a hexadecimal digit (either case).
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace qor::platform
