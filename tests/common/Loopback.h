// Loopback helpers for tests and benchmarks that run stations and relays on this machine.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qor::testing {

// A host name no resolver finds, asked of none: its first label is longer than the 63 characters a
// name may have, so the resolver refuses it before any query could leave this machine.
inline constexpr const char* kUnknownHost =
    "no-such-host-its-label-is-too-long-for-dns-so-no-query-leaves-this-machine.invalid";

// A free loopback port for a test's listener (bound and released: good enough for a test). It is
// taken below the system's ephemeral range (32768 and up), where no outgoing connection can take it
// before the listener binds it (tests that flood make thousands of them); each process walks its own
// sequence of ports, so tests running side by side do not pick the same one. Every test takes its
// ports here: a port numbered after the process id is a neighbouring test process's port too.
inline uint16_t FreePort() {
  constexpr unsigned kFirst = 4000, kCount = 6000;
  static std::atomic<unsigned> next{static_cast<unsigned>(::getpid()) * 7919u};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const uint16_t port = static_cast<uint16_t>(kFirst + next.fetch_add(1) % kCount);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (free) return port;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // the system's choice, as a last resort
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

inline std::string LoopbackAddress(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// Whether something accepts connections on the loopback port.
inline bool Listening(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A loopback port held for the object's life, bound without address reuse so that no other process
// (tests run side by side) can take it meanwhile. Not listening (the default), it refuses every
// connection: a station that is down. Listening, connections complete in its backlog and nobody
// reads or answers: a station that hangs.
class HeldPort {
 public:
  explicit HeldPort(bool listening = false) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    if (listening) ::listen(fd_, 64);
  }
  ~HeldPort() { Release(); }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  uint16_t Port() const { return port_; }
  std::string Address() const { return LoopbackAddress(port_); }
  int Descriptor() const { return fd_; }
  // Lets the port go (someone may listen there from now on).
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  uint16_t port_ = 0;
};

// A blocking client bound to the address `from` (any address of 127/8 is this machine, and a peer
// address of its own to a server) connected to `to`:port; -1 when refused.
inline int ConnectFrom(const char* from, const char* to, uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &self.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  ::inet_pton(AF_INET, to, &peer.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) return fd;
  ::close(fd);
  return -1;
}

// A station that takes every message and acknowledges it (a thread of the test): it counts them,
// and keeps the first kKept of them (their first 4 KiB) to be looked at.
class SinkStation {
 public:
  static constexpr int kKept = 64;
  SinkStation() {
    thread_ = std::thread([this] {
      std::vector<char> buffer(1 << 16);
      for (;;) {
        const int c = ::accept(port_.Descriptor(), nullptr, nullptr);
        if (c < 0) return;
        std::string first;
        for (ssize_t got; (got = ::read(c, buffer.data(), buffer.size())) > 0;) {
          if (first.size() < 4096) first.append(buffer.data(), static_cast<std::size_t>(got));
          if (std::memchr(buffer.data(), '\0', static_cast<std::size_t>(got))) {
            (void)!::write(c, "\n", 1);
            if (received_ < kKept) {
              std::lock_guard<std::mutex> lock(mutex_);
              kept_.push_back(first.substr(0, first.find('\0')));
            }
            ++received_;
            break;
          }
        }
        ::close(c);
      }
    });
  }
  ~SinkStation() {
    ::shutdown(port_.Descriptor(), SHUT_RDWR);
    thread_.join();
  }
  SinkStation(const SinkStation&) = delete;
  SinkStation& operator=(const SinkStation&) = delete;
  uint16_t Port() const { return port_.Port(); }
  int Received() const { return received_; }
  // The messages kept so far, each as it came (before its end).
  std::vector<std::string> Kept() {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_;
  }

 private:
  HeldPort port_{true};
  std::atomic<int> received_{0};
  std::mutex mutex_;
  std::vector<std::string> kept_;
  std::thread thread_;
};

}  // namespace qor::testing
