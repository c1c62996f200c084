// Loopback stations for the test program's tests: a port where nobody listens, a station that takes
// connections and never answers, and a free port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace qor::tpostrider::test {

// A loopback socket bound to a port of its own; listening when asked. Bound without address reuse
// and held, so no other process (tests run side by side) can take the port meanwhile.
class LoopbackPort {
 public:
  explicit LoopbackPort(bool listening = false) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (listening) ::listen(fd_, 64);  // connections complete in the backlog; nobody reads or answers
  }
  ~LoopbackPort() { ::close(fd_); }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  uint16_t Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  uint16_t port_ = 0;
};

// A port nobody listens on now (bound and released; good enough for a test).
inline uint16_t FreePort() { return LoopbackPort().Port(); }

}  // namespace qor::tpostrider::test
