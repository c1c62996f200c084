/*
 * Renders RelayMetrics as a Prometheus text exposition page: Page appends HELP and TYPE lines per
 * family and one line per sample, and MetricsPage walks the links and their stations once per
 * family, turning per-bucket acknowledgement counts into cumulative histogram buckets. Label
 * values pass through MetricsLabelValue.
 */
#include "router/MetricsPage.h"

#include <charconv>
#include <functional>
#include <map>

#include "messenger/Refusal.h"

namespace qor::router {

std::string MetricsLabelValue(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else if (c < ' ' || c >= 0x7f) out += '?';
    else out += static_cast<char>(c);
  }
  return out;
}

namespace {

std::string Number(double v) {
  char buffer[64];
  // Gives the shortest form that reads back as the same value, e.g. 0.005; NaN only if the 64-byte
  // buffer is too small.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("NaN");
}

// Sample writes under the name of the last Family, so each family's samples must follow its Family
// call.
class Page {
 public:
  void Family(const char* name, const char* type, const char* help) {
    name_ = name;
    out_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  // One sample of the current family; `suffix` for a histogram's _bucket, _sum and _count.
  void Sample(const std::string& labels, const std::string& value, const char* suffix = "") {
    out_ += name_;
    out_ += suffix;
    if (!labels.empty()) out_ += "{" + labels + "}";
    out_ += " " + value + "\n";
  }
  // Hands the text over by move; it is called once, at the end.
  std::string Take() { return std::move(out_); }

 private:
  std::string name_, out_;
};

std::string Label(const char* name, const std::string& value) {
  return std::string(name) + "=\"" + MetricsLabelValue(value) + "\"";
}

}  // namespace

std::string MetricsPage(const RelayMetrics& m) {
  Page page;
  using Stats = LinkStatistics;
  // Writes one sample per link that which accepts, labelled with the link's name.
  auto perLink = [&](const std::function<bool(const RelayMetrics::Link&)>& which, const std::function<uint64_t(const Stats&)>& value) {
    for (const RelayMetrics::Link& l : m.links)
      if (which(l)) page.Sample(Label("link", l.name), std::to_string(value(l.stats)));
  };
  // Link selectors for perLink: every link, TCP/IP links only, serial links only.
  auto any = [](const RelayMetrics::Link&) { return true; };
  auto network = [](const RelayMetrics::Link& l) { return !l.serial; };
  auto serial = [](const RelayMetrics::Link& l) { return l.serial; };
  // Covers every station of every link, the shared kOtherStations entry included, with link and
  // station labels.
  auto perStation = [&](const std::function<std::string(const StationStatistics&)>& value) {
    for (const RelayMetrics::Link& l : m.links)
      for (const auto& [station, s] : l.stats.stations)
        page.Sample(Label("link", l.name) + "," + Label("station", station), value(s));
  };

  page.Family("qorrelay_build_info", "gauge", "QorRelay's version, as the label version; always 1.");
  page.Sample(Label("version", m.version), "1");
  page.Family("qorrelay_start_time_seconds", "gauge", "When this QorRelay started, in seconds since the Unix epoch.");
  // Empty labels write the bare name with no braces.
  page.Sample({}, Number(m.startTime));

  page.Family("qorrelay_messages_received_total", "counter",
              "Messages that arrived on a link (frames from the serial line, texts from stations).");
  perLink(any, [](const Stats& s) { return s.received; });
  page.Family("qorrelay_messages_sent_total", "counter", "Texts a link sent (onto the serial line, to stations).");
  perLink(any, [](const Stats& s) { return s.sent; });
  page.Family("qorrelay_checksum_errors_total", "counter", "Texts that arrived with a wrong checksum and were dropped.");
  perLink(any, [](const Stats& s) { return s.checksumErrors; });
  page.Family("qorrelay_refused_peers_total", "counter",
              "Peers a TCP/IP link refused, by reason: not in its AllowedPeers (by address or certificate), "
              "and on a TLS link no certificate, a certificate of an unknown CA, an expired one, plain text; "
              "a TLS hello on a plain link. A reason without a sample has refused none.");
  for (const RelayMetrics::Link& l : m.links) {
    // Only TCP/IP links get samples in this family.
    if (l.serial) continue;
    // Refusals a link counted without a reason (an older link) are the allow-list's, as they were.
    uint64_t byReason = 0;
    for (const auto& [reason, count] : l.stats.refusedBy) byReason += count;
    std::map<std::string, uint64_t> reasons = l.stats.refusedBy;
    const std::string notAllowed = messenger::PeerRefusalLabel(messenger::PeerRefusal::NotAllowed);
    // Refusals not covered by a reason go to the not-allowed label: refused 10 with unknown_ca 3
    // adds 7; when the reasons already add up to more, nothing is added. The operator[] makes a
    // not-allowed sample even when it is 0.
    reasons[notAllowed] += l.stats.refused > byReason ? l.stats.refused - byReason : 0;
    for (const auto& [reason, count] : reasons)
      page.Sample(Label("link", l.name) + "," + Label("reason", reason), std::to_string(count));
  }

  page.Family("qorrelay_unrouted_pairs_total", "counter",
              "name=value pairs without a row in the routing table that were not sent (the option to send "
              "them to the remote station off).");
  page.Sample("", std::to_string(m.unroutedPairs));
  page.Family("qorrelay_settings_changes_total", "counter",
              "Changes of the relay's settings, one per key or route, by the way they came: the window, a "
              "reload of the settings file, automation.");
  // One sample per way that has a count; with no changes, only the HELP and TYPE lines are
  // written.
  for (const auto& [way, count] : m.settingsChanges) page.Sample(Label("way", way), std::to_string(count));
  page.Family("qorrelay_settings_last_change_timestamp_seconds", "gauge",
              "When the relay's settings last changed, in seconds since the Unix epoch; 0 when they have not "
              "changed since the start.");
  page.Sample({}, Number(m.lastSettingsChange));
  page.Family("qorrelay_connections_shed_total", "counter",
              "Connections a TCP/IP link closed by its limits: idle, stalled, one address over its share, "
              "descriptors running out (the peers it refused are qorrelay_refused_peers_total).");
  perLink(network, [](const Stats& s) { return s.shed; });
  page.Family("qorrelay_link_listening", "gauge",
              "1 when a TCP/IP link that has a local address listens there, else 0 (off, retrying, a wrong "
              "ListenAddress).");
  perLink(network, [](const Stats& s) { return s.up ? 1 : 0; });
  // Only where a link has TLS: a relay without it serves the page it always did.
  if (!m.tlsCertificateEnds.empty()) {
    page.Family("qorrelay_tls_certificate_expiry_timestamp_seconds", "gauge",
                "When the link's own TLS certificate ends, in seconds since the Unix epoch.");
    for (const auto& [link, end] : m.tlsCertificateEnds) page.Sample(Label("link", link), Number(end));
  }
  page.Family("qorrelay_serial_line_up", "gauge",
              "Whether the serial line is open (1) or not (0); only while the RS-232 input is on.");
  // An inactive serial line gives no sample at all rather than 0, and network links give none
  // either.
  perLink([](const RelayMetrics::Link& l) { return l.serial && l.stats.active; },
          [](const Stats& s) -> uint64_t { return s.up ? 1 : 0; });
  page.Family("qorrelay_serial_line_state_changes_total", "counter",
              "Changes of the serial line's state: opened, could not be opened, lost, back.");
  perLink(serial, [](const Stats& s) { return s.stateChanges; });

  page.Family("qorrelay_send_failures_total", "counter",
              "Texts for a station that it did not acknowledge in time, or that could not be sent to it.");
  perStation([](const StationStatistics& s) { return std::to_string(s.failed); });
  page.Family("qorrelay_station_queue_length", "gauge", "Texts waiting to be acknowledged by a station.");
  // A negative waiting count shows as 0.
  perStation([](const StationStatistics& s) { return std::to_string(s.waiting < 0 ? 0 : s.waiting); });

  // A histogram family: each station writes 13 _bucket lines, then _sum and _count, under the same
  // link and station labels.
  page.Family("qorrelay_station_ack_seconds", "histogram",
              "Time from handing a text to a link until the station acknowledged it (queue and network).");
  for (const RelayMetrics::Link& l : m.links)
    for (const auto& [station, s] : l.stats.stations) {
      const std::string labels = Label("link", l.name) + "," + Label("station", station);
      uint64_t cumulative = 0;
      // Per-bucket counts become running totals: counts 2, 0, 1 give buckets 2, 2, 3, and the +Inf
      // bucket and _count both hold the total, 3.
      for (std::size_t i = 0; i < s.acks.counts.size(); ++i) {
        cumulative += s.acks.counts[i];
        // Bounds go from milliseconds to seconds, 5 to 0.005 and 30000 to 30; the 13th bucket has
        // no bound and is +Inf.
        const std::string le = i < AckTimes::kBoundsMs.size() ? Number(AckTimes::kBoundsMs[i] / 1000.0) : "+Inf";
        page.Sample(labels + ",le=\"" + le + "\"", std::to_string(cumulative), "_bucket");
      }
      // The sum also goes from milliseconds to seconds.
      page.Sample(labels, Number(static_cast<double>(s.acks.sumMs) / 1000.0), "_sum");
      page.Sample(labels, std::to_string(cumulative), "_count");
    }
  return page.Take();
}

}  // namespace qor::router
