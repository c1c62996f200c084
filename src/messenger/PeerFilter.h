// Which peers a listener takes connections from: a list of IPv4 addresses, a.b.c.d/n networks and
// host names, written as one text ("192.0.2.7, 10.1.0.0/16 gateway.plant"; commas, semicolons and
// blanks separate the entries). An empty list takes everyone. Host names are resolved once, when
// the list is set, by the resolver the caller gives; an entry that cannot be read or resolved is
// reported and takes no one, so a list never lets in more than it says.
//
// On a TLS link an entry may name a certificate identity instead, `cert:oven-01`: a connection from
// an address the list does not take may still prove itself after its handshake, by a certificate
// that answers to one of those names (a DNS or IP subject alternative name, else the common name).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::messenger {

class PeerFilter {
 public:
  // A host name's IPv4 addresses (host byte order); none when it does not resolve.
  using Resolver = std::function<std::vector<uint32_t>(const std::string& name)>;

  PeerFilter() = default;
  // Reads the list; `problems` gets one line per entry that takes no one.
  static PeerFilter Parse(std::string_view list, const Resolver& resolve, std::vector<std::string>* problems);

  bool Empty() const { return !restricted_; }
  // Whether a connection from `address` (host byte order) is taken.
  bool Allows(uint32_t address) const;
  // The same for a dotted address or a host name in a computer:port text (or the computer alone); a
  // name is resolved with `resolve` and allowed when one of its addresses is.
  // A host that a cert: entry names is taken too: a TLS sender checks that the station's
  // certificate names the host it connects to.
  bool AllowsHost(std::string_view computer, const Resolver& resolve) const;
  // Whether the list has cert: entries, and whether one of them is a name the certificate answers to
  // (`hasName` says, for one name, whether it does).
  bool HasIdentities() const { return !identities_.empty(); }
  bool AllowsIdentity(const std::function<bool(std::string_view name)>& hasName) const;
  const std::string& Text() const { return text_; }

 private:
  struct Network {
    uint32_t address;
    uint32_t mask;
  };
  bool restricted_ = false;
  std::vector<Network> networks_;
  std::vector<std::string> identities_;  // of the cert: entries
  std::string text_;
};

// A dotted IPv4 address (host byte order), or false.
bool ParseIPv4(std::string_view text, uint32_t& address);
std::string FormatIPv4(uint32_t address);
// The address a computer:port text reaches, as the sockets use it, for keying limits and guards:
// "a.b.c.d:port" for every numeric spelling of a host that the system's resolver takes ("127.1",
// "0x7f.0.0.1", "127.0.0.1 ") and for "localhost"; another host name lower-cased with the port as a
// plain number ("Host:0080" is "host:80"). Empty when the text is not computer:port. Names other
// than localhost are not looked up: a lookup per message would let a flood hold up the relay.
std::string CanonicalAddress(std::string_view address);
// The system's resolver: the IPv4 addresses of a name (blocking), none when it does not resolve.
std::vector<uint32_t> ResolveIPv4(const std::string& name);

}  // namespace qor::messenger
