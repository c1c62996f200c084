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

std::chrono::milliseconds ComPort::CloseDrainWait(std::size_t pending, int32_t baud) {
  if (pending == 0) return std::chrono::milliseconds(0);
  // Ten bits a byte, twice over: 20,000 ms per byte per baud.
  const double ms = 100.0 + static_cast<double>(pending) * 20000.0 / static_cast<double>(baud > 0 ? baud : 1);
  return ms >= static_cast<double>(kCloseDrainLimit.count()) ? kCloseDrainLimit
                                                             : std::chrono::milliseconds(static_cast<int64_t>(ms));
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
