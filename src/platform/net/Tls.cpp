#include "platform/net/Tls.h"

#include "platform/text/AnsiCase.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

namespace qor::net {

namespace {

// Forward-secret AEAD suites only for TLS 1.2; TLS 1.3's own suites are all of that kind.
constexpr const char* kTls12Ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!eNULL:!SHA1";
constexpr unsigned char kSessionContext[] = "qor-messenger";
constexpr std::size_t kServerSessions = 1024;  // sessions a server keeps to resume

std::string OpenSslErrors() {
  std::string out;
  while (unsigned long e = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out;
}

// The names a certificate answers to: its DNS and IP subject alternative names, in order, or its
// common name when it has none (as host name checks read a certificate).
std::vector<std::string> NamesOf(X509* cert) {
  std::vector<std::string> names;
  if (!cert) return names;
  if (auto* alt = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr))) {
    for (int i = 0; i < sk_GENERAL_NAME_num(alt); ++i) {
      const GENERAL_NAME* n = sk_GENERAL_NAME_value(alt, i);
      if (n->type == GEN_DNS) {
        const ASN1_STRING* s = n->d.dNSName;
        names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                           static_cast<std::size_t>(ASN1_STRING_length(s)));
      } else if (n->type == GEN_IPADD) {
        const ASN1_OCTET_STRING* s = n->d.iPAddress;
        char text[INET6_ADDRSTRLEN] = {};
        const int length = ASN1_STRING_length(s);
        if ((length == 4 && inet_ntop(AF_INET, ASN1_STRING_get0_data(s), text, sizeof text)) ||
            (length == 16 && inet_ntop(AF_INET6, ASN1_STRING_get0_data(s), text, sizeof text)))
          names.emplace_back(text);
      }
    }
    GENERAL_NAMES_free(alt);
  }
  if (!names.empty()) return names;
  char cn[256] = {};
  const int length = X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
  if (length > 0) names.emplace_back(cn, static_cast<std::size_t>(length));
  return names;
}

int64_t NotAfterOf(X509* cert) {
  std::tm tm{};
  if (!cert || ASN1_TIME_to_tm(X509_get0_notAfter(cert), &tm) != 1) return 0;
  return static_cast<int64_t>(timegm(&tm));
}

bool IsAddress(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

const char* TlsRefusalText(TlsRefusal refusal) {
  switch (refusal) {
    case TlsRefusal::None: return "";
    case TlsRefusal::NoCertificate: return "no certificate";
    case TlsRefusal::UnknownCa: return "unknown CA";
    case TlsRefusal::Expired: return "expired";
    case TlsRefusal::NameMismatch: return "name mismatch";
    case TlsRefusal::NotTls: return "not TLS";
    case TlsRefusal::Failed: return "failed";
  }
  return "failed";
}

// --- the context -------------------------------------------------------------------------------

struct TlsContext::Native {
  struct FreeSession {
    void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
  };
  using Session = std::unique_ptr<SSL_SESSION, FreeSession>;
  struct Served {
    Session session;
    uint64_t age = 0;  // its place in servedOrder
  };

  SSL_CTX* ctx = nullptr;
  // A client's last session per station, to resume with.
  std::map<std::string, Session> sessions;
  // A server's sessions by their identifier (a TLS 1.3 ticket names one), the oldest first out past
  // kServerSessions. A TLS 1.3 session is taken once: a resumed connection gets a session of its
  // own, so the one it came with is of no further use.
  std::map<std::string, Served> served;
  std::map<uint64_t, std::string> servedOrder;
  uint64_t servedNext = 0;

  ~Native() {
    sessions.clear();
    served.clear();
    SSL_CTX_free(ctx);
  }
  // The served session of that identifier, no longer kept; null when there is none.
  Session Take(const std::string& id) {
    auto it = served.find(id);
    if (it == served.end()) return nullptr;
    Session session = std::move(it->second.session);
    servedOrder.erase(it->second.age);  // `id` may be this entry's own key: not used after this
    served.erase(it);
    return session;
  }
  void Keep(const std::string& id, SSL_SESSION* session) {
    Take(id);
    while (served.size() >= kServerSessions) {
      const std::string oldest = servedOrder.begin()->second;
      Take(oldest);
    }
    served[id] = Served{Session(session), servedNext};
    servedOrder[servedNext++] = id;
  }
};

struct TlsStream::Native {
  SSL* ssl = nullptr;
  BIO* in = nullptr;   // what came from the network, for OpenSSL to read (owned by ssl)
  BIO* out = nullptr;  // what OpenSSL wrote, for the network (owned by ssl)
  ~Native() { SSL_free(ssl); }
};

namespace {

// The stream a client session belongs to, so the context can keep it under its station.
int StreamIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}
int ContextIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

std::string SessionId(const SSL_SESSION* session) {
  unsigned length = 0;
  const unsigned char* id = SSL_SESSION_get_id(session, &length);
  return std::string(reinterpret_cast<const char*>(id), length);
}

}  // namespace

TlsContext::TlsContext(Side side) : side_(side), native_(std::make_unique<Native>()) {}
TlsContext::~TlsContext() = default;

std::size_t TlsContext::KeptSessions() const {
  return side_ == Side::Server ? native_->served.size() : native_->sessions.size();
}

std::shared_ptr<TlsContext> TlsContext::Load(Side side, const TlsFiles& files, std::string& error) {
  ERR_clear_error();
  // Each file there and a file; the key readable by the service only.
  auto check = [&error](const char* what, const std::string& path, bool key) {
    if (path.empty()) {
      error = std::string("no ") + what + " file is set";
      return false;
    }
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
      error = "the " + std::string(what) + " file " + path + " cannot be read: " + std::strerror(errno);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      error = "the " + std::string(what) + " file " + path + " is not a file";
      return false;
    }
    if (key && (st.st_mode & (S_IROTH | S_IWOTH))) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      error = "the key file " + path + " may be read by others (mode " + mode +
              "): it is not used; make it readable by the service only (chmod 0640 or 0600)";
      return false;
    }
    return true;
  };
  // A client without a certificate of its own is for trying what a server does with one (it refuses).
  const bool anonymous = side == Side::Client && files.certificate.empty() && files.key.empty();
  if ((!anonymous && (!check("certificate", files.certificate, false) || !check("key", files.key, true))) ||
      !check("CA", files.ca, false))
    return nullptr;
  std::shared_ptr<TlsContext> c(new TlsContext(side));
  SSL_CTX* ctx = SSL_CTX_new(side == Side::Server ? TLS_server_method() : TLS_client_method());
  if (!ctx) {
    error = "TLS cannot be set up: " + OpenSslErrors();
    return nullptr;
  }
  c->native_->ctx = ctx;
  SSL_CTX_set_ex_data(ctx, ContextIndex(), c.get());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  SSL_CTX_set_cipher_list(ctx, kTls12Ciphers);
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  auto failed = [&](const std::string& what, const std::string& path) {
    error = "the " + what + " file " + path + " cannot be used: " + OpenSslErrors();
    return nullptr;
  };
  if (!anonymous && SSL_CTX_use_certificate_chain_file(ctx, files.certificate.c_str()) != 1)
    return failed("certificate", files.certificate);
  const bool keyTaken = anonymous || SSL_CTX_use_PrivateKey_file(ctx, files.key.c_str(), SSL_FILETYPE_PEM) == 1;
  if (!keyTaken && ERR_GET_REASON(ERR_peek_last_error()) != X509_R_KEY_VALUES_MISMATCH) return failed("key", files.key);
  if (!keyTaken || (!anonymous && SSL_CTX_check_private_key(ctx) != 1)) {
    error = "the key file " + files.key + " does not belong to the certificate " + files.certificate;
    ERR_clear_error();
    return nullptr;
  }
  if (SSL_CTX_load_verify_locations(ctx, files.ca.c_str(), nullptr) != 1) return failed("CA", files.ca);
  if (sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx))) == 0) {
    error = "the CA file " + files.ca + " holds no certificate";
    return nullptr;
  }
  // Both ends show a certificate; a server takes no connection without one.
  SSL_CTX_set_verify(ctx, side == Side::Server ? SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT : SSL_VERIFY_PEER,
                     nullptr);
  if (side == Side::Server) {
    SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
    // Sessions stay in the server's own cache (a ticket is only its key), so a resumption finds the
    // session as it is instead of decoding it, the client's certificate and all, from a ticket: that
    // decoding was most of a resumed handshake's cost. One ticket per connection (a client keeps
    // only the last), and a bounded cache: a station that comes back after a thousand others
    // shakes hands in full again.
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(ctx, 1);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER | SSL_SESS_CACHE_NO_INTERNAL);
    SSL_CTX_sess_set_new_cb(ctx, [](SSL* ssl, SSL_SESSION* session) -> int {
      auto* owner = static_cast<TlsContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ContextIndex()));
      if (!owner) return 0;
      owner->native_->Keep(SessionId(session), session);
      return 1;  // the reference is ours now
    });
    SSL_CTX_sess_set_get_cb(ctx, [](SSL* ssl, const unsigned char* id, int length, int* copy) -> SSL_SESSION* {
      auto* owner = static_cast<TlsContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ContextIndex()));
      *copy = 0;  // our reference goes to the connection
      if (!owner || length < 0) return nullptr;
      Native& n = *owner->native_;
      const std::string key(reinterpret_cast<const char*>(id), static_cast<std::size_t>(length));
      // TLS 1.2 resumes by the session's identifier and makes no new session: it stays for the next.
      if (SSL_version(ssl) < TLS1_3_VERSION) {
        auto it = n.served.find(key);
        if (it == n.served.end()) return nullptr;
        *copy = 1;
        return it->second.session.get();
      }
      return n.Take(key).release();
    });
    SSL_CTX_sess_set_remove_cb(ctx, [](SSL_CTX* context, SSL_SESSION* session) {
      auto* owner = static_cast<TlsContext*>(SSL_CTX_get_ex_data(context, ContextIndex()));
      if (owner) owner->native_->Take(SessionId(session));
    });
  } else {
    // Sessions come after the handshake (TLS 1.3 tickets): kept here, per station, for the next
    // connection to the same station.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, [](SSL* ssl, SSL_SESSION* session) -> int {
      auto* owner = static_cast<TlsContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ContextIndex()));
      auto* station = static_cast<const std::string*>(SSL_get_ex_data(ssl, StreamIndex()));
      if (!owner || !station || station->empty()) return 0;
      owner->native_->sessions[*station].reset(session);
      return 1;  // the reference is ours now
    });
  }
  X509* own = SSL_CTX_get0_certificate(ctx);
  c->notAfter_ = NotAfterOf(own);
  const std::vector<std::string> names = NamesOf(own);
  if (!names.empty()) c->ownIdentity_ = names.front();
  ERR_clear_error();
  return c;
}

// --- one connection ----------------------------------------------------------------------------

TlsStream::TlsStream(std::shared_ptr<const TlsContext> context, std::string station)
    : context_(std::move(context)), station_(std::move(station)), native_(std::make_unique<Native>()) {
  ERR_clear_error();
  Native& n = *native_;
  n.ssl = SSL_new(context_->native_->ctx);
  n.in = BIO_new(BIO_s_mem());
  n.out = BIO_new(BIO_s_mem());
  if (!n.ssl || !n.in || !n.out) {
    BIO_free(n.in);
    BIO_free(n.out);
    n.in = n.out = nullptr;
    Fail(TlsRefusal::Failed, "TLS cannot be set up: " + OpenSslErrors());
    return;
  }
  BIO_set_mem_eof_return(n.in, -1);  // an empty input means "more later", not the end
  SSL_set_bio(n.ssl, n.in, n.out);
  if (context_->GetSide() == TlsContext::Side::Server) {
    SSL_set_accept_state(n.ssl);
    return;
  }
  SSL_set_connect_state(n.ssl);
  SSL_set_ex_data(n.ssl, StreamIndex(), &station_);
  // The station's certificate must name the host as connected to.
  std::string host = station_.substr(0, station_.rfind(':'));
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (IsAddress(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(n.ssl), host.c_str());
  } else if (!host.empty()) {
    SSL_set_tlsext_host_name(n.ssl, host.c_str());
    SSL_set1_host(n.ssl, host.c_str());
  }
  const auto& sessions = context_->native_->sessions;
  if (auto it = sessions.find(station_); it != sessions.end()) SSL_set_session(n.ssl, it->second.get());
  Advance();  // the client's hello
}

TlsStream::~TlsStream() {
  // A connection that did its work and ends without a close_notify (the messenger closes after its
  // acknowledgement) is a clean end: OpenSSL would otherwise mark its session as not to be resumed.
  if (native_->ssl && established_ && !Failed()) SSL_set_shutdown(native_->ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
}

void TlsStream::Fail(TlsRefusal refusal, std::string error) {
  if (refusal_ != TlsRefusal::None) return;
  refusal_ = refusal;
  error_ = std::string(TlsRefusalText(refusal)) + (error.empty() ? "" : ": " + error);
}

void TlsStream::Received(const void* data, std::size_t length) {
  if (Failed() || length == 0) return;
  // A TLS connection begins with a handshake record (22); anything else is a plain peer.
  if (!sawFirstByte_ && context_->GetSide() == TlsContext::Side::Server) {
    sawFirstByte_ = true;
    if (static_cast<const unsigned char*>(data)[0] != 22) {
      Fail(TlsRefusal::NotTls, "the peer sent plain text");
      return;
    }
  }
  sawFirstByte_ = true;
  BIO_write(native_->in, data, static_cast<int>(length));
  Advance();
}

void TlsStream::Advance() {
  if (Failed() || established_) return;
  ERR_clear_error();
  SSL* ssl = native_->ssl;
  const int r = SSL_do_handshake(ssl);
  if (r == 1) {
    established_ = true;
    resumed_ = SSL_session_reused(ssl) == 1;
    X509* peer = SSL_get1_peer_certificate(ssl);
    const std::vector<std::string> names = NamesOf(peer);
    if (!names.empty()) peerIdentity_ = names.front();
    X509_free(peer);
    Flush();
    return;
  }
  const int e = SSL_get_error(ssl, r);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return;
  // Why, in the terms a plant reads: the certificate check first, then the peer's silence.
  const long verify = SSL_get_verify_result(ssl);
  const unsigned long first = ERR_peek_error();
  std::string detail = OpenSslErrors();
  switch (verify) {
    case X509_V_OK: break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return Fail(TlsRefusal::Expired, X509_verify_cert_error_string(verify));
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return Fail(TlsRefusal::NameMismatch, X509_verify_cert_error_string(verify));
    default: return Fail(TlsRefusal::UnknownCa, X509_verify_cert_error_string(verify));
  }
  const int reason = ERR_GET_REASON(first);
  if (reason == SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE) return Fail(TlsRefusal::NoCertificate, detail);
  if (reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_UNKNOWN_PROTOCOL || reason == SSL_R_HTTP_REQUEST ||
      reason == SSL_R_PACKET_LENGTH_TOO_LONG)
    return Fail(TlsRefusal::NotTls, detail);
  Fail(TlsRefusal::Failed, detail.empty() ? "the connection ended during the handshake" : detail);
}

void TlsStream::Flush() {
  if (pendingPlain_.empty() || !established_ || Failed()) return;
  std::string plain;
  plain.swap(pendingPlain_);
  Write(plain.data(), plain.size());
}

std::string TlsStream::ToSend() {
  std::string out;
  if (!native_->out) return out;
  const std::size_t pending = BIO_ctrl_pending(native_->out);
  out.resize(pending);
  if (pending > 0) out.resize(static_cast<std::size_t>(std::max(0, BIO_read(native_->out, out.data(), static_cast<int>(pending)))));
  return out;
}

long TlsStream::Read(void* data, std::size_t length) {
  if (!established_) Advance();
  if (Failed() || !established_ || length == 0) return -1;
  ERR_clear_error();
  const int chunk = static_cast<int>(std::min<std::size_t>(length, 1 << 30));
  const int r = SSL_read(native_->ssl, data, chunk);
  if (r > 0) return r;
  const int e = SSL_get_error(native_->ssl, r);
  if (e == SSL_ERROR_ZERO_RETURN) return 0;
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return -1;
  Fail(TlsRefusal::Failed, OpenSslErrors());
  return -1;
}

long TlsStream::Write(const void* data, std::size_t length) {
  if (Failed()) return -1;
  if (!established_) {
    pendingPlain_.append(static_cast<const char*>(data), length);
    return static_cast<long>(length);
  }
  ERR_clear_error();
  std::size_t written = 0;
  while (written < length) {
    const int chunk = static_cast<int>(std::min<std::size_t>(length - written, 1 << 30));
    const int r = SSL_write(native_->ssl, static_cast<const char*>(data) + written, chunk);
    if (r <= 0) {
      Fail(TlsRefusal::Failed, OpenSslErrors());
      return -1;
    }
    written += static_cast<std::size_t>(r);
  }
  return static_cast<long>(length);
}

void TlsStream::Close() {
  if (!native_->ssl || Failed() || !established_) return;
  ERR_clear_error();
  SSL_shutdown(native_->ssl);
  ERR_clear_error();
}

bool TlsStream::PeerHasIdentity(std::string_view name) const {
  if (!established_) return false;
  X509* peer = SSL_get1_peer_certificate(native_->ssl);
  bool found = false;
  for (const std::string& n : NamesOf(peer))
    if (platform::SameAnsiTextIgnoringCase(n, name)) found = true;
  X509_free(peer);
  return found;
}

}  // namespace qor::net
