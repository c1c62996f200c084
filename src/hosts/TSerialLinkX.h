// SerialLink, the serial command link QorRelay hosts, for hosts: command texts framed onto a serial
// line, and the frames that arrive as events (THostedX).
#pragma once

#include "hosts/THostedX.h"

namespace qor::hosts {

class TSerialLinkX final : public THostedX {
 public:
  static constexpr const char* kProgId = "QorRelay.SerialLink.1";
  static constexpr auto kMembers = Join(THostedX::kMembers, u"Send", u"Line", u"Activate", u"Active", u"PortOpen",
                                        u"Timeout", u"Separator", u"Checksum");
  static constexpr auto& kEvents = THostedX::kEvents;

  explicit TSerialLinkX(Encoding encoding = Encoding::Utf8) : THostedX(kProgId, kMembers, encoding) {}

  // Empty when the text went, else why not.
  std::string Send(std::string_view text) { return Text(Invoke(IndexOf(kMembers, u"Send"), automation::kMethod, {Text(text)})); }
  // The line as the log names it: "COM7 (/dev/ttyS6)".
  std::string Line() { return Text(Invoke(IndexOf(kMembers, u"Line"), automation::kPropertyGet)); }
  void Activate(bool on) { Invoke(IndexOf(kMembers, u"Activate"), automation::kMethod, {on}); }
  bool Active() { return Bool(Invoke(IndexOf(kMembers, u"Active"), automation::kPropertyGet)); }
  bool PortOpen() { return Bool(Invoke(IndexOf(kMembers, u"PortOpen"), automation::kPropertyGet)); }
  // Frame timeout in seconds; the separator byte; whether frames carry a checksum.
  void SetTimeout(int32_t seconds) { Invoke(IndexOf(kMembers, u"Timeout"), automation::kPropertyPut, {seconds}); }
  void SetSeparator(int32_t separator) { Invoke(IndexOf(kMembers, u"Separator"), automation::kPropertyPut, {separator}); }
  void SetChecksum(bool on) { Invoke(IndexOf(kMembers, u"Checksum"), automation::kPropertyPut, {on}); }
};

}  // namespace qor::hosts
