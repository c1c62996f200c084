// SerialLink, the serial command link QorRelay hosts, for hosts: command texts framed onto a serial
// line, and the frames that arrive as events (THostedLinkX).
#pragma once

#include "hosts/THostedX.h"

namespace qor::hosts {

class TSerialLinkX final : public THostedLinkX {
 public:
  static constexpr const char* kProgId = "QorRelay.SerialLink.1";
  static constexpr auto kMembers = Join(THostedLinkX::kMembers, u"Send", u"Line", u"PortOpen", u"Statistics");

  explicit TSerialLinkX(Encoding encoding = Encoding::Utf8) : THostedLinkX(kProgId, kMembers, encoding) {}

  // Empty when the text went, else why not.
  std::string Send(std::string_view text) { return Text(Invoke(IndexOf(kMembers, u"Send"), automation::kMethod, {Text(text)})); }
  // The line as the log names it: "COM7 (/dev/ttyS6)".
  std::string Line() { return Text(Invoke(IndexOf(kMembers, u"Line"), automation::kPropertyGet)); }
  bool PortOpen() { return Bool(Invoke(IndexOf(kMembers, u"PortOpen"), automation::kPropertyGet)); }
  // Frames in, texts out, checksum errors, changes of the line's state, whether it is on and open,
  // in the form of NetLink2's Statistics.
  std::string Statistics() { return Text(Invoke(IndexOf(kMembers, u"Statistics"), automation::kPropertyGet)); }
};

}  // namespace qor::hosts
