// Why a listener closed a connection without delivering anything, as the messenger says it in its
// ConnectionShed event (a text, the same for every host), and what a host reads back from that text:
// whether the peer was refused (and why) or the connection was closed by the listener's limits.
// No sockets, no Qt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qor::messenger {

enum class ShedReason {
  Idle,             // no byte for the idle limit
  Stalled,          // a message started and then stopped coming
  PeerConnections,  // the peer address already holds its share of connections
  OverBudget,       // the receive budget, or the peer's share of it, is used up
  TooLong,          // past the cap per message
  Descriptors,      // the process is out of descriptors: the oldest connection went, or this one
  TlsOnPlain,       // a TLS hello came to a listener without TLS
};
const char* ShedReasonText(ShedReason reason);

// "TLS refused (<why>)": a TLS peer refused, `why` beginning with the refusal's words ("no
// certificate: …", "unknown CA: …", "expired: …", "not TLS: …", "not allowed: …").
std::string TlsRefusedText(std::string_view why);
// The `why` of a TLS peer whose certificate is not in the allow-list.
std::string NotAllowedWhy(std::string_view identity);

// A peer refused, by reason; a connection closed by the listener's limits is none of these.
enum class PeerRefusal {
  NotAllowed,     // its address, or its certificate's identity, is not in AllowedPeers
  NoCertificate,  // a TLS peer that showed no certificate
  UnknownCa,      // its certificate does not chain to the link's CA
  Expired,        // its certificate has expired or is not valid yet
  NotTls,         // plain text on a TLS link
  TlsOnPlain,     // a TLS hello on a plain link
  TlsFailed,      // any other failure of the handshake
};
// The metrics' label of a reason: "not_allowed", "no_certificate", "unknown_ca", "expired",
// "not_tls", "tls_on_plain_link", "tls_failed".
const char* PeerRefusalLabel(PeerRefusal refusal);
// The refusal a ConnectionShed reason names; none for a connection the listener's limits closed.
std::optional<PeerRefusal> RefusalOf(std::string_view shedReason);

}  // namespace qor::messenger
