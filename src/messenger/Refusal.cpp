/*
 * Turns shed reasons and TLS refusals into the fixed texts of the ConnectionShed event and reads
 * them back. RefusalOf recognises the TLS-on-plain text as a whole, and any text under the "TLS
 * refused (" prefix by how its why begins. The texts built here and those of the TLS layer must
 * keep these prefixes for that round trip to hold.
 */
#include "messenger/Refusal.h"

#include <utility>

#include "platform/net/Tls.h"

namespace qor::messenger {

namespace {
// The same constants build the texts and parse them, so the two stay in step.
constexpr std::string_view kTlsRefused = "TLS refused (";
constexpr std::string_view kNotAllowed = "not allowed: ";
}

const char* ShedReasonText(ShedReason reason) {
  switch (reason) {
    case ShedReason::Idle: return "idle past the limit";
    case ShedReason::Stalled: return "a message stopped arriving";
    case ShedReason::PeerConnections: return "more connections at once from one address than it may hold";
    case ShedReason::OverBudget: return "more bytes held than the receive budget allows one address";
    case ShedReason::TooLong: return "a message past the size limit";
    case ShedReason::Descriptors: return "out of descriptors (the connection silent longest, or the new one, was closed)";
    case ShedReason::TlsOnPlain: return "a TLS hello on a listener without TLS";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "?";
}

std::string TlsRefusedText(std::string_view why) { return std::string(kTlsRefused).append(why).append(")"); }

std::string NotAllowedWhy(std::string_view identity) {
  return std::string(kNotAllowed).append(identity).append(" is not in AllowedPeers");
}

const char* PeerRefusalLabel(PeerRefusal refusal) {
  switch (refusal) {
    case PeerRefusal::NotAllowed: return "not_allowed";
    case PeerRefusal::NoCertificate: return "no_certificate";
    case PeerRefusal::UnknownCa: return "unknown_ca";
    case PeerRefusal::Expired: return "expired";
    case PeerRefusal::NotTls: return "not_tls";
    case PeerRefusal::TlsOnPlain: return "tls_on_plain_link";
    case PeerRefusal::TlsFailed: return "tls_failed";
  }
  // An unlisted value gets the label of a generic handshake failure, the same outcome as
  // RefusalOf's fallback.
  return "tls_failed";
}

std::optional<PeerRefusal> RefusalOf(std::string_view shedReason) {
  // This reason is not under the TLS prefix, so it is matched by its whole text.
  if (shedReason == ShedReasonText(ShedReason::TlsOnPlain)) return PeerRefusal::TlsOnPlain;
  if (!shedReason.starts_with(kTlsRefused)) return std::nullopt;
  const std::string_view why = shedReason.substr(kTlsRefused.size());
  // Tested before the TLS layer's words because NotAllowedWhy builds this text here. Example: "TLS
  // refused (not allowed: x is not in AllowedPeers)" leaves a why that starts with "not allowed:
  // ".
  if (why.starts_with(kNotAllowed)) return PeerRefusal::NotAllowed;
  // The TLS layer begins its failure texts with the refusal's words.
  static constexpr std::pair<net::TlsRefusal, PeerRefusal> kRefusals[] = {
      {net::TlsRefusal::NoCertificate, PeerRefusal::NoCertificate},
      {net::TlsRefusal::UnknownCa, PeerRefusal::UnknownCa},
      {net::TlsRefusal::Expired, PeerRefusal::Expired},
      {net::TlsRefusal::NotTls, PeerRefusal::NotTls}};
  for (const auto& [tls, refusal] : kRefusals)
    if (why.starts_with(net::TlsRefusalText(tls))) return refusal;
  // A text under the TLS prefix whose why begins with none of the refusals' words.
  return PeerRefusal::TlsFailed;
}

}  // namespace qor::messenger
