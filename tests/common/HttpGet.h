// One HTTP request to a loopback port from a test, blocking with a deadline: the whole answer (head
// and body, as far as Content-Length says), or what came before the peer closed or time ran out.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace qor::testing {

inline std::string HttpAsk(uint16_t port, const std::string& request,
                           std::chrono::milliseconds most = std::chrono::seconds(5)) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    const auto until = std::chrono::steady_clock::now() + most;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[65536];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
      const std::size_t head = answer.find("\r\n\r\n");
      const std::size_t length = answer.find("Content-Length: ");
      if (head != std::string::npos && length != std::string::npos && length < head &&
          answer.size() >= head + 4 + std::strtoul(answer.c_str() + length + 16, nullptr, 10))
        break;
    }
  }
  ::close(fd);
  return answer;
}

// GET of `path`: the body of a 200 answer, or the whole answer otherwise (to show in a failure).
inline std::string HttpGet(uint16_t port, const std::string& path) {
  const std::string answer = HttpAsk(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  if (answer.rfind("HTTP/1.1 200 ", 0) != 0) return answer;
  return answer.substr(answer.find("\r\n\r\n") + 4);
}

}  // namespace qor::testing
