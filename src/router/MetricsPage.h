// QorRelay's metrics as a page of the Prometheus text exposition format (version 0.0.4): every
// family with its HELP and TYPE lines, names with the qorrelay_ prefix in base units, counters ending
// in _total. Made from what the links counted (LinkStatistics), without Qt or a clock.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "router/LinkStatistics.h"

namespace qor::router {

struct RelayMetrics {
  std::string version;      // "3.0.0.0"
  double startTime = 0;     // seconds since the Unix epoch
  struct Link {
    std::string name;       // the link label: "serial", "in", "out", "cmdint"
    bool serial = false;    // the serial line (line up, state changes), else a TCP/IP link (stations)
    LinkStatistics stats;
  };
  std::vector<Link> links;
  uint64_t unroutedPairs = 0;  // name=value pairs without a route, not sent (the routing rules' count)
  // Changes of the settings by the way they came ("window", "reload", "automation"), and when the
  // last came (seconds since the Unix epoch; 0: none since the start).
  std::vector<std::pair<std::string, uint64_t>> settingsChanges;
  double lastSettingsChange = 0;
  // The links with TLS (their labels) and when each one's own certificate ends (Unix time).
  std::vector<std::pair<std::string, double>> tlsCertificateEnds;
};

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

std::string MetricsPage(const RelayMetrics& metrics);

// A label value as the format writes it between its quotes: \ " and a line break escaped, and bytes
// that are not printable ASCII as '?' (the format wants UTF-8; station names are host names).
std::string MetricsLabelValue(const std::string& value);

}  // namespace qor::router
