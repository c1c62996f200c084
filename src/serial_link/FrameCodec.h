// The serial command protocol: the five framings, the checksum, and the command text's fields.
// Pure functions over 8-bit texts; the stateful receiver and sender live in SerialLinkCore.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qor::serial {

struct ProtocolRow {
  int number;
  const char* caption;
  std::string_view start;
  std::string_view end;
  bool checksum;
};

extern const std::array<ProtocolRow, 5> kProtocols;
// The row of a protocol number; any number outside 1..5 gives protocol 1.
const ProtocolRow& ProtocolFor(int number);

constexpr char kDefaultSeparator = ';';

// Two upper-case hexadecimal digits of a sum, modulo 256.
std::string ChecksumDigits(uint32_t sum);
uint32_t ByteSum(std::string_view text);
// Removes every leading and trailing character with a code from 0 to 32.
std::string_view TrimControl(std::string_view text);
// The received checksum (after the last separator of the trimmed frame) against the byte sum of
// the trimmed frame less its last three characters; case-sensitive.
bool VerifyChecksum(std::string_view frame, char separator);

// Calls f(field) for every field of `body` read as if a separator stood before it and, when
// `closeAtEnd`, one after it. A double quote toggles the quoted state; only separators outside
// quotes split; text after the last splitting separator is dropped. Empty fields are passed on.
template <class F>
void ForEachField(std::string_view body, char separator, bool closeAtEnd, F&& f) {
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      f(body.substr(start, i - start));
      start = i + 1;
    }
  }
  if (closeAtEnd && !quoted) f(body.substr(start));
}

// The fields a frame raises events for: trimmed, the checksum digits dropped when `checksum`, split
// outside quotes; empty fields are skipped. Fields keep their quotes.
template <class F>
void ForEachCommandField(std::string_view frame, char separator, bool checksum, F&& f) {
  std::string_view body = TrimControl(frame);
  if (checksum) body = body.substr(0, body.size() >= 2 ? body.size() - 2 : 0);
  ForEachField(body, separator, true, [&](std::string_view field) {
    if (!field.empty()) f(field);
  });
}

// A field as the log pane shows it: de-quoted, and a name=value field de-quoted on both sides.
std::string DisplayField(std::string_view field);
// A framed message with every character below 33 written by its name ("<STX>", ...).
std::string NamedControls(std::string_view text);

}  // namespace qor::serial
