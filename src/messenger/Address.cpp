/*
 * Implements the rules for computer:port texts. IsValidPort checks a port field, and
 * NormalizeComputerAndPort rebuilds the two-field form from it. ParseComputerAndPort and
 * ParseDestination split that form into a computer and a number. QueuedText, TextAfterAddress,
 * FromText, ReceiverKey and SplitReceived cut or join texts at their first and second colons, so a
 * queued "computer:port:command" and a received "computer:port:command" share one layout. No
 * function keeps state.
 */
#include "messenger/Address.h"

#include <cctype>
#include <cstdlib>

#include "platform/text/AnsiCase.h"

namespace qor::messenger {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Position of the second colon, npos when there is none.
std::size_t SecondColon(std::string_view s) {
  // The second search starts one past the first colon, so "a::b" finds its second colon right
  // after the first.
  std::size_t first = s.find(':');
  return first == npos ? npos : s.find(':', first + 1);
}

}  // namespace

bool IsValidPort(std::string_view port) {
  // Leading white space is skipped and one sign is taken, as strtol reads a number.
  std::size_t i = 0;
  while (i < port.size() && std::isspace(static_cast<unsigned char>(port[i]))) ++i;
  bool negative = false;
  if (i < port.size() && (port[i] == '+' || port[i] == '-')) negative = port[i++] == '-';
  std::size_t digits = i;
  long value = 0;
  for (; i < port.size() && port[i] >= '0' && port[i] <= '9'; ++i) {
    value = value * 10 + (port[i] - '0');
    // Clamping keeps the long from overflowing: "99999999999" stops at 65536 and fails the range
    // check below.
    if (value > 65535) value = 65536;  // stays out of range however long the number
  }
  // No digits ("" or "+") or anything after them ("80 " or "80x") fails.
  if (i == digits || i != port.size()) return false;
  // The sign applies after clamping, so "-80" gives -80 and fails, and "+80" passes.
  if (negative) value = -value;
  return value >= 1 && value <= 65535;
}

std::string NormalizeComputerAndPort(std::string_view address) {
  // Example: "host:080:cmd" gives computer "host" and port field "080", returned as "host:080"
  // with the port spelled as written; ":80" passes here with an empty computer.
  std::size_t first = address.find(':');
  if (first == npos) return {};
  std::string_view rest = address.substr(first + 1);
  std::string_view port = rest.substr(0, rest.find(':'));
  if (!IsValidPort(port)) return {};
  return std::string(address.substr(0, first)) + ":" + std::string(port);
}

bool ParseComputerAndPort(std::string_view address, std::string& computer, uint16_t& port) {
  std::string normalized = NormalizeComputerAndPort(address);
  if (normalized.empty()) {
    computer.clear();
    port = 0;
    return false;
  }
  std::size_t colon = normalized.find(':');
  computer = normalized.substr(0, colon);
  // strtol reads the already checked field, so "080" becomes 80; the cast is exact because
  // IsValidPort bounded the value to 1..65535.
  port = static_cast<uint16_t>(std::strtol(normalized.c_str() + colon + 1, nullptr, 10));
  return !computer.empty() && port != 0;
}

bool ParseDestination(std::string_view command, std::string& computer, uint16_t& port) {
  static constexpr std::string_view kTag = "destination=";
  if (command.size() < kTag.size()) return false;
  // Only the command side is lowered; kTag is already lower case, so "Destination=" and
  // "DESTINATION=" match too.
  for (std::size_t i = 0; i < kTag.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(command[i])) != kTag[i]) return false;
  // Example: "destination=h:80:start" gives computer "h" and port 80; the text after the port is
  // ignored here.
  return ParseComputerAndPort(command.substr(kTag.size()), computer, port);
}

std::string TextAfterAddress(std::string_view text) {
  std::size_t second = SecondColon(text);
  return second == npos ? std::string() : std::string(text.substr(second + 1));
}

std::string FromText(std::string_view localAddress) {
  // A local address without a colon gets one appended ("host" becomes "host:"); otherwise it is
  // cut before any second colon, or kept whole when there is none.
  if (localAddress.find(':') == npos) return std::string(localAddress) + ":";
  return std::string(localAddress.substr(0, SecondColon(localAddress)));
}

std::string ReceiverKey(std::string_view queuedText) {
  std::size_t first = queuedText.find(':');
  // "host" (no colon) and "host:" (colon last) come back whole as their own keys.
  if (first == npos || first + 1 == queuedText.size()) return std::string(queuedText);
  std::size_t second = queuedText.find(':', first + 1);
  return std::string(second == npos ? queuedText : queuedText.substr(0, second));
}

std::string AddressKey(std::string_view address) { return platform::UpperAnsiText(address); }

bool SameAddress(std::string_view a, std::string_view b) { return platform::SameAnsiTextIgnoringCase(a, b); }

std::string QueuedText(std::string_view command, std::string_view remote) {
  std::string computer;
  uint16_t port = 0;
  // Example: "destination=plant:0080:start" queues "plant:80:start" whatever the remote is; an
  // unusable tag falls through and the whole command follows the remote address.
  if (ParseDestination(command, computer, port))
    return computer + ":" + std::to_string(port) + ":" + TextAfterAddress(command);
  std::string text(remote);
  text += ':';
  text += command;
  return text;
}

void SplitReceived(std::string_view message, std::string& from, std::string& command) {
  std::size_t second = SecondColon(message);
  if (second == npos) {
    // With fewer than two colons there is nothing to split on, so From and Command both carry the
    // whole message.
    from = command = std::string(message);
    return;
  }
  from = std::string(message.substr(0, second));
  command = std::string(message.substr(second + 1));
}

}  // namespace qor::messenger
