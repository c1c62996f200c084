// QorRelay's metrics page on HTTP, as the settings ask ([Metrics] ListenAddress=127.0.0.1:9731; empty
// or missing: off). A change of the address moves the page; an address that cannot be listened on
// yet (the port in use, an address not of this machine) is said once and tried again every
// kRetry, quietly, as the links do. The page is made from the counters when asked, on this thread.
#pragma once

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/net/HttpEndpoint.h"

namespace qor::router {

class MetricsServer {
 public:
  static constexpr std::chrono::milliseconds kRetry{5000};
  static constexpr const char* kPath = "/metrics";

  // `page` makes the page; `log` takes a line for the event log (level 0: a problem, 1: news).
  MetricsServer(std::function<std::string()> page, std::function<void(int32_t level, const std::string&)> log);

  void Configure(const std::string& listenAddress);
  // The port listened on, 0 when not listening.
  uint16_t Port() const { return endpoint_.Port(); }
  int Connections() const { return endpoint_.Connections(); }

 private:
  void TryListen();

  net::HttpEndpoint endpoint_;
  std::function<void(int32_t, const std::string&)> log_;
  QTimer retry_;
  std::string address_;  // as configured
  uint32_t ip_ = 0;
  uint16_t port_ = 0;
  bool failing_ = false;  // said that it cannot listen; news when it can
};

}  // namespace qor::router
