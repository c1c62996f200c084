// SerialLink3X, the serial command protocol control, for hosts: the port, the settings document,
// sending a command, and the frames that arrive as events (start, command, each name=value, end).
#pragma once

#include "hosts/Control.h"

namespace qor::hosts {

class TSerialLink3 final : public Control {
 public:
  static constexpr const char* kProgId = "SerialLink3.SerialLink3X.1";
  static constexpr std::u16string_view kMembers[] = {
      u"PortOpen", u"Mode",    u"AxBorderStyle", u"ConfigXML",         u"Timeout",           u"Checksum", u"Send",
      u"SetPortNo", u"GetPortNo", u"SetPortParametres", u"GetPortParametres", u"Separator", u"AboutBox"};
  static constexpr EventName kEvents[] = {{0x1, u"OnActivate"}, {0x2, u"OnConfigureChange"}, {0x4, u"OnValue"},
                                          {0x8, u"OnCommand"},  {0x9, u"OnError"},           {0xa, u"OnPacketStart"},
                                          {0xc, u"OnPacketEnd"}};
  enum class Modes : int32_t { Normal = 0, Simulator = 1, Disabled = 2 };

  explicit TSerialLink3(Encoding encoding = Encoding::Utf8) : Control(kProgId, kMembers, kEvents, encoding) {
    Handle(IndexOf(kEvents, u"OnActivate"), [this](auto&) { if (OnActivate) OnActivate(); });
    Handle(IndexOf(kEvents, u"OnConfigureChange"), [this](auto&) { if (OnConfigureChange) OnConfigureChange(); });
    Handle(IndexOf(kEvents, u"OnPacketStart"), [this](auto&) { if (OnPacketStart) OnPacketStart(); });
    Handle(IndexOf(kEvents, u"OnCommand"), [this](auto& a) { if (OnCommand) OnCommand(Text(Arg(a, 0))); });
    Handle(IndexOf(kEvents, u"OnValue"), [this](auto& a) { if (OnValue) OnValue(Text(Arg(a, 0)), Text(Arg(a, 1))); });
    Handle(IndexOf(kEvents, u"OnPacketEnd"), [this](auto&) { if (OnPacketEnd) OnPacketEnd(); });
    Handle(IndexOf(kEvents, u"OnError"), [this](auto& a) { if (OnError) OnError(Int(Arg(a, 0)), Text(Arg(a, 1))); });
  }

  bool PortOpen() { return Bool(Invoke(IndexOf(kMembers, u"PortOpen"), automation::kPropertyGet)); }
  Modes Mode() { return static_cast<Modes>(Int(Invoke(IndexOf(kMembers, u"Mode"), automation::kPropertyGet))); }
  void SetMode(Modes m) { Invoke(IndexOf(kMembers, u"Mode"), automation::kPropertyPut, {static_cast<int32_t>(m)}); }
  // 0 none, 1 single, 2 sunken, 3 raised.
  int32_t AxBorderStyle() { return Int(Invoke(IndexOf(kMembers, u"AxBorderStyle"), automation::kPropertyGet)); }
  void SetAxBorderStyle(int32_t s) { Invoke(IndexOf(kMembers, u"AxBorderStyle"), automation::kPropertyPut, {s}); }
  // The settings document (LCS XML): port number, protocol, mode, display switches. Applied on the
  // host's event loop after the write: the port opens when the loop runs.
  std::string ConfigXML() { return Text(Invoke(IndexOf(kMembers, u"ConfigXML"), automation::kPropertyGet)); }
  void SetConfigXML(std::string_view xml) { Invoke(IndexOf(kMembers, u"ConfigXML"), automation::kPropertyPut, {Text(xml)}); }
  // Frame timeout in seconds; 0 is none.
  int32_t Timeout() { return Int(Invoke(IndexOf(kMembers, u"Timeout"), automation::kPropertyGet)); }
  void SetTimeout(int32_t seconds) { Invoke(IndexOf(kMembers, u"Timeout"), automation::kPropertyPut, {seconds}); }
  bool Checksum() { return Bool(Invoke(IndexOf(kMembers, u"Checksum"), automation::kPropertyGet)); }
  void SetChecksum(bool on) { Invoke(IndexOf(kMembers, u"Checksum"), automation::kPropertyPut, {on}); }
  // The separator byte, 0 to 255.
  int32_t Separator() { return Int(Invoke(IndexOf(kMembers, u"Separator"), automation::kPropertyGet)); }
  void SetSeparator(int32_t byte) { Invoke(IndexOf(kMembers, u"Separator"), automation::kPropertyPut, {byte}); }
  // Frames the command and writes it to the line.
  void Send(std::string_view command) { Invoke(IndexOf(kMembers, u"Send"), automation::kMethod, {Text(command)}); }
  void SetPortNo(int32_t port) { Invoke(IndexOf(kMembers, u"SetPortNo"), automation::kMethod, {port}); }
  int32_t GetPortNo() { return Int(Invoke(IndexOf(kMembers, u"GetPortNo"), automation::kMethod)); }
  // "9600;8;pNone;1": baud, data bits, parity, stop bits, joined by the separator.
  void SetPortParametres(std::string_view p) {
    Invoke(IndexOf(kMembers, u"SetPortParametres"), automation::kMethod, {Text(p)});
  }
  std::string GetPortParametres() { return Text(Invoke(IndexOf(kMembers, u"GetPortParametres"), automation::kMethod)); }
  void AboutBox() { Invoke(IndexOf(kMembers, u"AboutBox"), automation::kMethod); }

  // A frame from the line: OnPacketStart, OnCommand, OnValue for each name=value, OnPacketEnd.
  std::function<void()> OnPacketStart;
  std::function<void(const std::string& command)> OnCommand;
  std::function<void(const std::string& name, const std::string& value)> OnValue;
  std::function<void()> OnPacketEnd;
  std::function<void(int32_t id, const std::string& error)> OnError;
  std::function<void()> OnActivate;
  std::function<void()> OnConfigureChange;
};

}  // namespace qor::hosts
