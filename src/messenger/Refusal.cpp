#include "messenger/Refusal.h"

namespace qor::messenger {

namespace {
constexpr std::string_view kTlsRefused = "TLS refused (";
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
  return "?";
}

std::string TlsRefusedText(std::string_view why) { return std::string(kTlsRefused).append(why).append(")"); }

std::string NotAllowedWhy(std::string_view identity) {
  return "not allowed: " + std::string(identity) + " is not in AllowedPeers";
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
  return "tls_failed";
}

std::optional<PeerRefusal> RefusalOf(std::string_view shedReason) {
  if (shedReason == ShedReasonText(ShedReason::TlsOnPlain)) return PeerRefusal::TlsOnPlain;
  if (!shedReason.starts_with(kTlsRefused)) return std::nullopt;
  const std::string_view why = shedReason.substr(kTlsRefused.size());
  // The words the TLS layer begins its failure texts with, and the allow-list's own.
  static constexpr struct {
    std::string_view words;
    PeerRefusal refusal;
  } kWords[] = {{"not allowed:", PeerRefusal::NotAllowed},    {"no certificate", PeerRefusal::NoCertificate},
                {"unknown CA", PeerRefusal::UnknownCa},       {"expired", PeerRefusal::Expired},
                {"not TLS", PeerRefusal::NotTls}};
  for (const auto& w : kWords)
    if (why.starts_with(w.words)) return w.refusal;
  return PeerRefusal::TlsFailed;
}

}  // namespace qor::messenger
