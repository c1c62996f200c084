// Any text as a registry file: it parses or gives RegistryError, never anything else; what parses
// writes out and reads back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/registry/Registry.h"

using namespace qor::registry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    RegistryData d = RegistryData::Parse(text, "fuzz.reg");
    std::string once = d.Serialize();
    std::string twice = RegistryData::Parse(once, "again.reg").Serialize();
    if (once != twice) std::abort();
  } catch (const RegistryError&) {
  }
  return 0;
}
