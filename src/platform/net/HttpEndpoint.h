// One page served over HTTP/1.1 on the owning thread's event loop: GET of its path answers the page,
// made when asked, and HEAD the same head without the body (some checkers ask with HEAD); any other
// method or path is 404. A small, read-only endpoint for a monitoring
// system to poll, built so that a careless or hostile client cannot hurt the program that serves
// it: requests are read by ParseHttpRequest within its limits; at most kMaxConnections are open at
// once (a new one closes the one that has been quiet longest); a connection quiet for kIdleMs is
// closed, and so is one whose unread answers pass kMaxUnsentBytes. A connection's last answer lingers
// (see Finish) so that it reaches a client that was still sending.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qor::net {

class HttpEndpoint {
 public:
  static constexpr int kMaxConnections = 16;
  static constexpr int kIdleMs = 10000;
  static constexpr int64_t kMaxUnsentBytes = 1 << 20;
  static constexpr int kLingerMs = 2000;
  static constexpr int64_t kMaxLingerBytes = 4 << 20;

  // `path` ("/metrics"), the page's content type, and what makes the page.
  HttpEndpoint(std::string path, std::string contentType, std::function<std::string()> page);
  ~HttpEndpoint();
  HttpEndpoint(const HttpEndpoint&) = delete;
  HttpEndpoint& operator=(const HttpEndpoint&) = delete;

  // Listens on `address` (host byte order) and `port` (0: any), after letting go of any earlier
  // address: false with why not ("The bound address is already in use", …).
  bool Listen(uint32_t address, uint16_t port, std::string& why);
  void Stop();
  bool Listening() const;
  uint16_t Port() const;
  // Connections open now.
  int Connections() const;

 private:
  class Server;
  std::string path_, contentType_;
  std::function<std::string()> page_;
  std::unique_ptr<Server> server_;
};

}  // namespace qor::net
