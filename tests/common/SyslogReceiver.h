// A syslog socket for tests: a datagram socket bound in a temp folder (local) or on 127.0.0.1 at an
// ephemeral port (UDP), with QOR_SYSLOG_SOCKET pointed at the local one while it lives. Nothing
// leaves this machine's loopback.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace qor::test {

class SyslogReceiver {
 public:
  enum class Kind { Local, Udp };

  // `folder` holds the local socket; the environment names it until the receiver goes.
  explicit SyslogReceiver(const std::string& folder, Kind kind = Kind::Local) {
    if (kind == Kind::Local) {
      path_ = folder + "/syslog.sock";
      ::unlink(path_.c_str());
      fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
      bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      const char* before = std::getenv("QOR_SYSLOG_SOCKET");
      if (before) saved_ = before;
      ::setenv("QOR_SYSLOG_SOCKET", path_.c_str(), 1);
    } else {
      fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      socklen_t len = sizeof a;
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
  }
  ~SyslogReceiver() {
    ::close(fd_);
    if (!path_.empty()) {
      ::unlink(path_.c_str());
      if (saved_) ::setenv("QOR_SYSLOG_SOCKET", saved_->c_str(), 1);
      else ::unsetenv("QOR_SYSLOG_SOCKET");
    }
  }
  SyslogReceiver(const SyslogReceiver&) = delete;
  SyslogReceiver& operator=(const SyslogReceiver&) = delete;

  bool Bound() const { return bound_; }
  const std::string& Path() const { return path_; }
  uint16_t Port() const { return port_; }
  int Fd() const { return fd_; }

  // The next datagram, or nullopt after `waitMs` without one.
  std::optional<std::string> Next(int waitMs = 1000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return std::nullopt;
    std::string buf(65536, '\0');
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    return buf;
  }
  // Every datagram waiting now.
  std::vector<std::string> Drain() {
    std::vector<std::string> out;
    while (auto m = Next(0)) out.push_back(*m);
    return out;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
  std::string path_;
  std::optional<std::string> saved_;
  uint16_t port_ = 0;
};

}  // namespace qor::test
