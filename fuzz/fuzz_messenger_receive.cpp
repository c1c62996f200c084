// The receiving side of the messenger: any bytes, in any pieces, gathered up to the zero byte and
// split into From and Command. Byte 0 sets the piece size; the cap on a message that never ends is
// lowered by nothing here, but its checks run on every piece.
#include <cstdint>
#include <string>
#include <string_view>

#include "messenger/Address.h"
#include "messenger/ReceiveAccumulator.h"

using namespace qor::messenger;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::size_t piece = data[0] % 64 + 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  ReceiveAccumulator message;
  while (!rest.empty()) {
    std::string_view chunk = rest.substr(0, piece);
    rest.remove_prefix(chunk.size());
    if (message.Append(chunk) != ReceiveAccumulator::State::NeedMore) break;
  }
  std::string from, command, computer;
  SplitReceived(message.Text(), from, command);
  if (from.size() + command.size() > message.Text().size() * 2) __builtin_trap();
  uint16_t port = 0;
  ParseDestination(message.Text(), computer, port);
  NormalizeComputerAndPort(message.Text());
  FromText(message.Text());
  ReceiverKey(message.Text());
  return 0;
}
