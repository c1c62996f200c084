// NetLink2, the TCP/IP command link QorRelay hosts, for hosts: command texts to computer:port
// addresses over the messenger's wire protocol, and the packets that arrive as events (THostedLinkX).
#pragma once

#include "hosts/THostedX.h"

namespace qor::hosts {

class TNetLink2X final : public THostedLinkX {
 public:
  static constexpr const char* kProgId = "QorRelay.NetLink2.1";
  static constexpr auto kMembers = Join(THostedLinkX::kMembers, u"Send", u"RemoteAddress", u"LocalAddress",
                                        u"Listening", u"ListenAddress", u"MayAnswer", u"LongestQueue",
                                        u"Statistics", u"Waiting", u"ReportUndelivered",
                                        u"PeerAddress", u"PeerIdentity", u"TlsNotAfter");

  explicit TNetLink2X(Encoding encoding = Encoding::Utf8) : THostedLinkX(kProgId, kMembers, encoding) {}

  // To the remote address, or to the one a leading "destination=computer:port:" names.
  void Send(std::string_view text) { Invoke(IndexOf(kMembers, u"Send"), automation::kMethod, {Text(text)}); }
  std::string RemoteAddress() { return Text(Invoke(IndexOf(kMembers, u"RemoteAddress"), automation::kPropertyGet)); }
  std::string LocalAddress() { return Text(Invoke(IndexOf(kMembers, u"LocalAddress"), automation::kPropertyGet)); }
  bool Listening() { return Bool(Invoke(IndexOf(kMembers, u"Listening"), automation::kPropertyGet)); }
  // The address the link listens at, and whether it answers a peer at `address` (its allow-list).
  std::string ListenAddress() { return Text(Invoke(IndexOf(kMembers, u"ListenAddress"), automation::kPropertyGet)); }
  bool MayAnswer(std::string_view address) {
    return Bool(Invoke(IndexOf(kMembers, u"MayAnswer"), automation::kMethod, {Text(address)}));
  }
  // The most texts waiting for any one station.
  int32_t LongestQueue() { return Int(Invoke(IndexOf(kMembers, u"LongestQueue"), automation::kPropertyGet)); }
  // What the link counted since it was made: "received 12\nsent 10\n…\nstation <address> …" lines.
  std::string Statistics() { return Text(Invoke(IndexOf(kMembers, u"Statistics"), automation::kPropertyGet)); }
  // The real address the packet whose events are being raised came from (empty outside them).
  std::string PeerAddress() { return Text(Invoke(IndexOf(kMembers, u"PeerAddress"), automation::kPropertyGet)); }
  // On a TLS link, that sender's certificate identity (empty without TLS and outside the events).
  std::string PeerIdentity() { return Text(Invoke(IndexOf(kMembers, u"PeerIdentity"), automation::kPropertyGet)); }
  // When the link's own TLS certificate ends (seconds since 1970, UTC); 0 without TLS.
  double TlsNotAfter() { return Real(Invoke(IndexOf(kMembers, u"TlsNotAfter"), automation::kPropertyGet)); }
  // Texts sent and not yet delivered or failed.
  int32_t Waiting() { return Int(Invoke(IndexOf(kMembers, u"Waiting"), automation::kPropertyGet)); }
  // Names the texts still waiting as never delivered (`why`: what ends them) and forgets them.
  int32_t ReportUndelivered(std::string_view why) {
    return Int(Invoke(IndexOf(kMembers, u"ReportUndelivered"), automation::kMethod, {Text(why)}));
  }
};

}  // namespace qor::hosts
