/*
 * Serves the metrics page over HTTP at a configured IPv4 address and port, retrying a failed
 * listen on a timer. Configure parses the address and calls TryListen, which the timer also calls
 * until the endpoint listens. failing_ limits the retries to one problem line and one success
 * line.
 */
#include "router/app/MetricsServer.h"

#include "messenger/Address.h"
#include "messenger/PeerFilter.h"
#include "router/MetricsPage.h"

namespace qor::router {

MetricsServer::MetricsServer(std::function<std::string()> page, std::function<void(int32_t, const std::string&)> log)
    : endpoint_(kPath, kMetricsContentType, std::move(page)), log_(std::move(log)) {
  retry_.setObjectName("MetricsRetryTimer");
  retry_.setInterval(kRetry);
  QObject::connect(&retry_, &QTimer::timeout, [this] { TryListen(); });
}

void MetricsServer::Configure(const std::string& listenAddress) {
  // Nothing restarts when the address is unchanged and is already served, is being retried, or is
  // still empty.
  if (listenAddress == address_ && (endpoint_.Listening() || retry_.isActive() || listenAddress.empty())) return;
  const bool wasOn = !address_.empty();
  address_ = listenAddress;
  retry_.stop();
  endpoint_.Stop();
  // Reset so that the first failure at the new address is logged.
  failing_ = false;
  if (address_.empty()) {
    if (wasOn) log_(1, "Metrics are off");
    return;
  }
  std::string computer;
  // Port 0 is refused, and the host must be a dotted IPv4 address; names are not resolved here.
  if (!messenger::ParseComputerAndPort(address_, computer, port_) || port_ == 0 ||
      !messenger::ParseIPv4(computer, ip_)) {
    log_(0, "Metrics.ListenAddress '" + address_ +
                "' is not a dotted IPv4 address and a port (127.0.0.1:9731); no metrics are served until it is");
    return;
  }
  TryListen();
}

void MetricsServer::TryListen() {
  std::string why;
  if (endpoint_.Listen(ip_, port_, why)) {
    retry_.stop();
    log_(1, "Metrics at http://" + address_ + kPath + (failing_ ? " at last" : ""));
    failing_ = false;
    return;
  }
  // Only the first failure is logged; a kRetry of 5000 ms shows as 5 seconds.
  if (!failing_)
    log_(0, "Cannot serve the metrics at " + address_ + " (" + why + "); trying again every " +
                std::to_string(kRetry.count() / 1000) + " seconds");
  failing_ = true;
  // Starting only an idle timer keeps each failed try from restarting its period.
  if (!retry_.isActive()) retry_.start();
}

}  // namespace qor::router
