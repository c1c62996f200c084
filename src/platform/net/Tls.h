// TLS for a link's connections, over the system's OpenSSL, without sockets and without Qt: the socket
// layer feeds the bytes it reads into a TlsStream and sends what the stream gives back, so a
// connection stays non-blocking on the event loop like every other, and the whole protocol can be
// driven in memory in a test.
//
// What a link gets:
// - TlsContext: this end's certificate chain and key, and the CA bundle the other end's certificate
//   must chain to; TLS 1.2 and 1.3 only; the other end must present a certificate (both ways). Made
//   once per link and replaced as a whole on reload; streams keep the context they began with.
//   The key file is refused when others may read it. A client context keeps the last session per
//   station, so a connection per message resumes instead of a full handshake each time.
// - TlsStream: one connection's state. A client checks the station's certificate against the CA and
//   the name or address it connects to (SAN); a server checks the client's against the CA only, and
//   the caller decides from its identity (TlsStream::PeerIdentity) whom it accepts.
//
// Ownership: a stream holds its context (shared); a context outlives nothing else. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qor::net {

struct TlsFiles {
  std::string certificate;  // PEM: this end's certificate, then its chain
  std::string key;          // PEM: its private key
  std::string ca;           // PEM bundle: whom the other end's certificate must chain to
};

// Why a connection was refused, as the log and the metrics name it.
enum class TlsRefusal {
  None,
  NoCertificate,  // the other end presented none
  UnknownCa,      // its certificate does not chain to the CA bundle
  Expired,        // expired, or not valid yet
  NameMismatch,   // a station's certificate names another host or address
  NotTls,         // the other end speaks no TLS (a plain messenger peer)
  Failed,         // any other failure of the handshake or the record layer
};
// "no certificate", "unknown CA", "expired", "name mismatch", "not TLS", "failed"; "" for None.
const char* TlsRefusalText(TlsRefusal refusal);

class TlsContext {
 public:
  enum class Side { Server, Client };
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  // Loads the three files. Null, with `error` saying which file and why, when one cannot be read, is
  // not what it should be, the key does not match the certificate, or others may read the key. A
  // client context with neither certificate nor key shows none (a server refuses it).
  static std::shared_ptr<TlsContext> Load(Side side, const TlsFiles& files, std::string& error);

  Side GetSide() const { return side_; }
  // This end's certificate: its last day (seconds since 1970, UTC) and its subject's identity.
  int64_t NotAfter() const { return notAfter_; }
  const std::string& OwnIdentity() const { return ownIdentity_; }
  // Sessions this context keeps for resuming: a client's one per station, a server's one per
  // client that may come back (each taken once, at most 1,024).
  std::size_t KeptSessions() const;

 private:
  friend class TlsStream;
  struct Native;
  explicit TlsContext(Side side);
  Side side_;
  int64_t notAfter_ = 0;
  std::string ownIdentity_;
  std::unique_ptr<Native> native_;
};

class TlsStream {
 public:
  // A server stream, or a client stream for `station` ("host:port" as connected to; the host part
  // is what the station's certificate must name, as a DNS name or an IP address).
  explicit TlsStream(std::shared_ptr<const TlsContext> context, std::string station = {});
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // Bytes read from the network. The first bytes of a server stream that are not a TLS record end
  // it at once as NotTls, so a plain peer on a TLS link costs no handshake.
  void Received(const void* data, std::size_t length);
  // Bytes to send to the network now (handshake, records, alerts); empty when there are none.
  std::string ToSend();

  // Plain bytes: -1 when none are ready yet (or the stream failed), 0 when the other end closed.
  long Read(void* data, std::size_t length);
  // Plain bytes taken for sending (all of them, unless the stream failed: -1). They go out through
  // ToSend once the handshake is done.
  long Write(const void* data, std::size_t length);
  // A close_notify for the other end, through ToSend.
  void Close();

  bool Established() const { return established_; }
  bool Failed() const { return refusal_ != TlsRefusal::None; }
  TlsRefusal Refusal() const { return refusal_; }
  // The failure in words, for the log: the refusal and what OpenSSL said.
  const std::string& Error() const { return error_; }
  // Once established: the other end's certificate's first DNS or IP subject alternative name, else
  // its common name; and whether this client resumed a kept session.
  const std::string& PeerIdentity() const { return peerIdentity_; }
  // Whether the other end's certificate answers to `name`: one of its DNS and IP names, or its common
  // name when it has none (for allow-lists).
  bool PeerHasIdentity(std::string_view name) const;
  bool Resumed() const { return resumed_; }

 private:
  struct Native;
  void Advance();
  void Fail(TlsRefusal refusal, std::string error);
  void Flush();

  std::shared_ptr<const TlsContext> context_;
  std::string station_;
  std::unique_ptr<Native> native_;
  std::string pendingPlain_;  // written before the handshake was done
  bool established_ = false, resumed_ = false, sawFirstByte_ = false;
  TlsRefusal refusal_ = TlsRefusal::None;
  std::string error_, peerIdentity_;
};

}  // namespace qor::net
