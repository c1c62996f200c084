// Any bytes, cut into any notifications, through the serial receiver for every protocol, checksum
// setting and mode: no crash, no hang, and the receive buffer stays within its limit.
//
// Input: byte 0 picks protocol (bits 0-2), checksum (bit 3), mode (bits 4-5), raw display (bit 6)
// and a separator of 0 (bit 7). Then records of one length byte and that many line bytes; a length
// byte of 255 sends the record's bytes as a command instead, 254 fires the timeout, and 253 takes
// the next 32 bytes as a port parameter string (from a settings document).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "serial_link/PortParametres.h"
#include "serial_link/SerialLinkCore.h"

using namespace qor::serial;

namespace {

struct Sink : ILinkPort, ILinkEvents, ILogPane, ITimeoutTimer {
  std::size_t count = 0;
  bool timer = false;
  bool IsOpen() const override { return true; }
  int PortNumber() const override { return 1; }
  WriteResult Write(std::string_view bytes, std::string&) override {
    count += bytes.size();
    return bytes.size() % 7 == 0 ? WriteResult::BufferTooSmall : WriteResult::Ok;
  }
  void Reopen() override {}
  bool HostConnected() const override { return true; }
  void OnPacketStart() override { ++count; }
  void OnCommand(std::string_view c) override { count += c.size(); }
  void OnValue(std::string_view n, std::string_view v) override { count += n.size() + v.size(); }
  void OnPacketEnd() override { ++count; }
  void OnError(LinkError, std::string_view e) override { count += e.size(); }
  void OnConfigureChange() override {}
  void Add(qor::support::TEventLevel, std::string_view s, std::string_view d) override {
    count += s.size() + d.size();
  }
  void SetInterval(int32_t) override {}
  void Enable() override { timer = true; }
  void Disable() override { timer = false; }
  bool IsEnabled() const override { return timer; }
};

// A port that takes what a line can.
struct Settings : IPortSettings {
  bool SetBaud(int32_t baud) override { return baud > 0; }
  bool SetDataBits(int bits) override { return bits >= 5 && bits <= 8; }
  bool SetParity(qor::platform::Parity) override { return true; }
  bool SetStopBits(int bits) override { return bits == 1 || bits == 2; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Sink sink;
  SerialLinkCore core(sink, sink, sink, sink);
  uint8_t config = data[0];
  core.SetSeparator((config & 0x80) ? '\0' : ';');
  core.SetProtocol(config & 7);
  core.SetChecksum((config & 8) != 0);
  core.SetMode(static_cast<LinkMode>((config >> 4) & 3));  // 3 is no mode: handled like Normal
  core.SetRawData((config & 0x40) != 0);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  while (!rest.empty()) {
    auto len = static_cast<uint8_t>(rest[0]);
    rest.remove_prefix(1);
    if (len == 254) {
      core.OnTimeout();
      continue;
    }
    std::size_t take = len >= 253 ? std::min<std::size_t>(rest.size(), 32) : std::min<std::size_t>(rest.size(), len);
    std::string_view chunk = rest.substr(0, take);
    rest.remove_prefix(take);
    if (len == 253) {
      Settings port;
      ApplyParametres(chunk, core.Separator(), port);
    } else if (len == 255) {
      std::u16string wide(chunk.begin(), chunk.end());
      core.Send(wide);
    } else {
      core.ReceiveCharacters(chunk);
    }
    if (core.ReceiveBuffer().size() >= SerialLinkCore::kMaxReceiveBuffer) std::abort();
  }
  return 0;
}
