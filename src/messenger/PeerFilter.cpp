/*
 * Implements the peer list and the IPv4 helpers around it. Parse turns the list text into networks
 * (an address with a mask; single hosts get a full mask) and certificate names, and keeps every
 * entry joined by ", " as Text. Allows matches a host-order address against those networks.
 * AllowsHost checks cert names first, then a dotted address or a resolved host name.
 * AllowsIdentity asks a caller's predicate about each cert name. ParseIPv4 and FormatIPv4 convert
 * between dotted text and host-order numbers, CanonicalAddress keys computer:port texts without
 * lookups, and ResolveIPv4 wraps getaddrinfo.
 */
#include "messenger/PeerFilter.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <charconv>

#include "messenger/Address.h"
#include "platform/text/AnsiCase.h"

namespace qor::messenger {

bool ParseIPv4(std::string_view text, uint32_t& address) {
  // inet_pton takes exactly four decimal parts, no leading zeros' octal or short forms.
  if (text.empty() || text.size() >= INET_ADDRSTRLEN) return false;
  // The zeroed buffer gives inet_pton its terminator, because text is shorter than
  // INET_ADDRSTRLEN, as checked above.
  char buf[INET_ADDRSTRLEN] = {};
  text.copy(buf, text.size());
  in_addr a{};
  if (::inet_pton(AF_INET, buf, &a) != 1) return false;
  address = ntohl(a.s_addr);
  return true;
}

std::string FormatIPv4(uint32_t address) {
  in_addr a{};
  a.s_addr = htonl(address);
  char buf[INET_ADDRSTRLEN] = {};
  // An empty text results when inet_ntop fails.
  return ::inet_ntop(AF_INET, &a, buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string CanonicalAddress(std::string_view address) {
  std::string computer;
  uint16_t port = 0;
  if (!ParseComputerAndPort(address, computer, port)) return {};
  in_addr a{};
  std::string host;
  // inet_aton takes what getaddrinfo takes as a number: short forms, octal and hexadecimal parts,
  // white space after the address.
  if (::inet_aton(computer.c_str(), &a) != 0) {
    host = FormatIPv4(ntohl(a.s_addr));
  } else {
    // Example: "Host.:0080" is lowered to "host.", its trailing dot is cut, and with the port
    // printed as a number it keys as "host:80".
    for (char c : computer) host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!host.empty() && (host.back() == '.' || std::isspace(static_cast<unsigned char>(host.back()))))
      host.pop_back();
    // Only "localhost" is mapped to loopback; it is a fixed text, not a lookup.
    if (host == "localhost") host = "127.0.0.1";
  }
  return host + ":" + std::to_string(port);
}

std::vector<uint32_t> ResolveIPv4(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<uint32_t> out;
  // Any getaddrinfo error returns the empty list, which Parse reports as a name that does not
  // resolve; freeaddrinfo runs only after a successful call.
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return out;
  for (addrinfo* a = found; a; a = a->ai_next)
    if (a->ai_family == AF_INET)
      out.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr));
  ::freeaddrinfo(found);
  return out;
}

namespace {

// Commas, semicolons and white space all end an entry, so "a,,b" and "a ; b" both give two
// entries.
bool IsSeparator(char c) { return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsHostName(std::string_view name) {
  // Only letters, digits, '-', '.' and '_' are accepted, up to 253 characters; anything else
  // cannot be looked up or matched as a name.
  if (name.empty() || name.size() > 253) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          c == '_'))
      return false;
  return true;
}

}  // namespace

PeerFilter PeerFilter::Parse(std::string_view list, const Resolver& resolve, std::vector<std::string>* problems) {
  PeerFilter f;
  // problems may be null; entries are still read and kept, only the messages are not collected.
  auto problem = [&](std::string text) {
    if (problems) problems->push_back(std::move(text));
  };
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && IsSeparator(list[i])) ++i;
    std::size_t start = i;
    while (i < list.size() && !IsSeparator(list[i])) ++i;
    // This holds only when separators run to the end of the list, so the loop stops there.
    if (i == start) break;
    const std::string_view entry = list.substr(start, i - start);
    // text_ keeps every entry as written, including rejected ones, so Text shows what was set.
    if (!f.text_.empty()) f.text_ += ", ";
    f.text_.append(entry);
    // Any entry, even a rejected one, makes the list restricted, so a list of only bad entries
    // takes no one.
    f.restricted_ = true;
    const std::size_t slash = entry.find('/');
    uint32_t address = 0;
    constexpr std::string_view kCert = "cert:";
    // The "cert:" prefix matches in any letter case; a cert entry adds a name, never a network, so
    // it skips the address checks.
    if (entry.size() >= kCert.size() && platform::SameAnsiTextIgnoringCase(entry.substr(0, kCert.size()), kCert)) {
      const std::string_view name = entry.substr(kCert.size());
      if (name.empty())
        problem("'" + std::string(entry) + "' names no certificate identity");
      else
        f.identities_.emplace_back(name);
      continue;
    }
    if (slash != std::string_view::npos) {
      int bits = -1;
      const std::string_view b = entry.substr(slash + 1);
      // from_chars must consume the whole suffix: "/24x" and "/" fail, as does a prefix that
      // ParseIPv4 rejects.
      auto [end, ec] = std::from_chars(b.data(), b.data() + b.size(), bits);
      if (!ParseIPv4(entry.substr(0, slash), address) || ec != std::errc() || end != b.data() + b.size() || bits < 0 ||
          bits > 32) {
        problem("'" + std::string(entry) + "' is not an address, a network a.b.c.d/n or a host name");
        continue;
      }
      const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
      f.networks_.push_back({address & mask, mask});
    } else if (ParseIPv4(entry, address)) {
      // A single address is a network with a full mask, so it matches only itself.
      f.networks_.push_back({address, ~uint32_t{0}});
    } else if (IsHostName(entry)) {
      // A missing resolver counts as a name that does not resolve; every address the name has
      // becomes its own single-host entry.
      const std::vector<uint32_t> found = resolve ? resolve(std::string(entry)) : std::vector<uint32_t>{};
      if (found.empty()) problem("the host name '" + std::string(entry) + "' does not resolve");
      for (uint32_t a : found) f.networks_.push_back({a, ~uint32_t{0}});
    } else {
      problem("'" + std::string(entry) + "' is not an address, a network a.b.c.d/n or a host name");
    }
  }
  return f;
}

bool PeerFilter::Allows(uint32_t address) const {
  // An empty list takes every address.
  if (!restricted_) return true;
  for (const Network& n : networks_)
    if ((address & n.mask) == n.address) return true;
  return false;
}

bool PeerFilter::AllowsHost(std::string_view computer, const Resolver& resolve) const {
  if (!restricted_) return true;
  // Anything from the first colon on is cut, so "host:80" and "host" are checked alike.
  computer = computer.substr(0, computer.find(':'));
  for (const std::string& identity : identities_)
    if (platform::SameAnsiTextIgnoringCase(identity, computer)) return true;
  uint32_t address = 0;
  if (ParseIPv4(computer, address)) return Allows(address);
  // Text that is neither a dotted address nor a valid host name is refused, as is any name when no
  // resolver is given.
  if (!IsHostName(computer) || !resolve) return false;
  for (uint32_t a : resolve(std::string(computer)))
    if (Allows(a)) return true;
  return false;
}

// restricted_ is not consulted; with no cert entries the answer is false.
bool PeerFilter::AllowsIdentity(const std::function<bool(std::string_view name)>& hasName) const {
  for (const std::string& identity : identities_)
    if (hasName(identity)) return true;
  return false;
}

}  // namespace qor::messenger
