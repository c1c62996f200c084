// Any bytes as a binary file: finding and reading its version block never reads out of bounds or
// crashes; the answer is a block or "no version information".
#include <cstdint>
#include <string_view>

#include "platform/version/VersionBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto block = qor::platform::ParseVersionBlockOfImage(bytes)) {
    // What reads writes out and reads back the same.
    auto again = qor::platform::VersionBlock::Parse(block->Serialize());
    if (!again || again->Serialize() != block->Serialize()) __builtin_trap();
  }
  qor::platform::VersionBlock::Parse(bytes);
  return 0;
}
