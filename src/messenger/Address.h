// computer:port addresses and the texts built from them: pure functions over 8-bit texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qor::messenger {

// A port field: a base-10 integer from 1 to 65535 as strtol reads it (leading white space and a
// sign allowed, nothing after it).
bool IsValidPort(std::string_view port);
// "computer:port" from the computer and port fields as written; empty when there is no colon or
// the port field is invalid. Anything after a second colon is dropped.
std::string NormalizeComputerAndPort(std::string_view address);
// Normalizes and splits; true only for a non-empty computer and a non-zero port. Outputs are
// filled either way.
bool ParseComputerAndPort(std::string_view address, std::string& computer, uint16_t& port);
// "destination=computer:port..." at position 0 (any letter case), with a usable address after it.
bool ParseDestination(std::string_view command, std::string& computer, uint16_t& port);
// The text after the second colon; empty with fewer than two colons.
std::string TextAfterAddress(std::string_view text);

// The From text a control puts on its messages, from its local address.
std::string FromText(std::string_view localAddress);
// The receiver key of a queued text: cut at its second colon; the whole text when there is none or
// the first colon is its last character.
std::string ReceiverKey(std::string_view queuedText);
// Addresses compare without regard to letter case in the system code page (as store names do): the
// key two equal addresses share.
std::string AddressKey(std::string_view address);
bool SameAddress(std::string_view a, std::string_view b);
// The text Send queues for a command: "computer:port:rest" for a command with a usable destination
// tag, else the remote address, ':' and the command as passed.
std::string QueuedText(std::string_view command, std::string_view remote);
// Splits a received message at its second colon into From and Command; both are the whole text
// when there are fewer than two colons.
void SplitReceived(std::string_view message, std::string& from, std::string& command);

}  // namespace qor::messenger
