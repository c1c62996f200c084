// What the serial port does the same on every platform: port numbers to devices, and the input
// buffer's reads.
#include "platform/serial/ComPort.h"

#include <cstring>

#include "platform/registry/Registry.h"

namespace qor::platform {

std::string ComPort::MappingKey(int portNumber) {
  return "HKEY_LOCAL_MACHINE\\Hardware\\SerialPorts\\COM" + std::to_string(portNumber);
}

std::string ComPort::DevicePath(int portNumber) {
  if (portNumber < 1) return {};
  const registry::RegistryData data = registry::Registry().Read();
  if (auto mapped = data.GetValue(MappingKey(portNumber));
      mapped && mapped->kind != registry::RegValue::Dword && !mapped->text.empty())
    return mapped->text;
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

std::size_t ComPort::Read(char* into, std::size_t most) {
  const std::size_t n = std::min(most, CharsAvailable());
  if (n == 0) return 0;
  std::memcpy(into, in_.data() + inRead_, n);
  inRead_ += n;
  Compact();
  return n;
}

}  // namespace qor::platform
