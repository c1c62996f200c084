// What the links count and how the metrics page shows it: the acknowledgement buckets, the
// statistics text a link hands its host (round trip, hostile names, garbage), the bound on stations,
// and the page checked against the exposition format (and by promtool where it is installed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "../common/MetricsText.h"
#include "router/LinkStatistics.h"
#include "router/MetricsPage.h"

namespace qor::router {
namespace {

// Each bucket's upper bound is inclusive: 5 ms still falls in bucket 0 and 6 in bucket 1, 100 in 4
// and 101 in 5, 30000 in 11, the last bounded one, and anything longer in 12, the overflow bucket.
// A negative time is counted in bucket 0.
TEST(LinkStatistics, AcknowledgementTimesFallIntoTheirBuckets) {
  const struct {
    int64_t ms;
    std::size_t bucket;
  } cases[] = {{-3, 0}, {0, 0}, {5, 0}, {6, 1}, {100, 4}, {101, 5}, {30000, 11}, {30001, 12}, {1 << 30, 12}};
  for (const auto& c : cases) {
    AckTimes t;
    t.Add(c.ms);
    EXPECT_EQ(t.counts[c.bucket], 1u) << c.ms << " ms";
    EXPECT_EQ(t.Count(), 1u);
    // The expected sum clamps a negative time to zero, so the -3 ms case adds nothing to sumMs
    // while still counting as one acknowledgement.
    EXPECT_EQ(t.sumMs, static_cast<uint64_t>(std::max<int64_t>(c.ms, 0)));
  }
}

TEST(LinkStatistics, TheTextRoundTripsWhateverAStationIsCalled) {
  LinkStatistics s;
  s.received = 12, s.sent = 10, s.errors = 3, s.checksumErrors = 2, s.refused = 4, s.stateChanges = 4, s.up = true;
  s.active = false;
  // Refused adds to refused as well as to refusedBy: the 4 set by hand plus these 3 calls give the
  // 7 checked below, with unknown_ca counted twice.
  for (const char* reason : {"unknown_ca", "not_allowed", "unknown_ca"}) s.Refused(reason);
  // The names hold spaces, a percent sign, a line break, a tab and the bytes 0x01, 0x7f and 0xff,
  // so Encode must escape whatever would break its lines and fields for Decode to rebuild the same
  // map.
  const std::string names[] = {"127.0.0.1:7777", "a name with spaces:1", "100%:2", "line\nbreak\t:3", "\x01\x7f\xff:4"};
  for (const std::string& n : names) {
    StationStatistics& st = s.Station(n);
    // For names of 14, 20, 6, 13 and 5 bytes, waiting comes out as 1, 1, -1, 0 and 1, so a
    // negative queue length goes through the text too; the 40000 ms acknowledgement lands in
    // overflow bucket 12, checked below.
    st.sent = n.size(), st.failed = 1, st.waiting = -1 + static_cast<int64_t>(n.size() % 3);
    st.acks.Add(7), st.acks.Add(40000);
  }
  const auto back = LinkStatistics::Decode(s.Encode());
  ASSERT_TRUE(back);
  // Comparing the re-encoded text checks every field at once, per-station counts included; the
  // lines after pick out the values most likely to be mangled.
  EXPECT_EQ(back->Encode(), s.Encode());
  EXPECT_EQ(back->stations.size(), std::size(names));
  EXPECT_EQ(back->stations.at("line\nbreak\t:3").acks.counts[12], 1u);
  EXPECT_TRUE(back->up);
  EXPECT_FALSE(back->active);
  EXPECT_EQ(back->refused, 7u);
  EXPECT_EQ(back->refusedBy, (std::map<std::string, uint64_t>{{"not_allowed", 1}, {"unknown_ca", 2}}));
}

TEST(LinkStatistics, GarbageIsNoStatisticsAndNeverACrash) {
  EXPECT_FALSE(LinkStatistics::Decode(""));
  EXPECT_FALSE(LinkStatistics::Decode("hello world\nstation\n\n"));
  // Each line here is refused (a negative count, a number with a trailing letter, up 2, a station
  // of only four numbers), so not one field is set and Decode yields nothing.
  EXPECT_FALSE(LinkStatistics::Decode("received -1\nsent 1x\nup 2\nstation a%2 1 2 3 4\n"));
  // Good lines among bad ones are kept; a station line with a bad field is skipped whole.
  const auto mixed = LinkStatistics::Decode("junk\nsent 5\nstation s%ZZ 1 1 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
  ASSERT_TRUE(mixed);
  // The one good line, sent 5, is enough for a result beside the junk line and the skipped
  // station.
  EXPECT_EQ(mixed->sent, 5u);
  EXPECT_TRUE(mixed->stations.empty());
  // A fixed seed makes the megabyte of noise the same on every run, so a crash can be replayed;
  // prefixes of 0, 1, half and all of its bytes are decoded and the results discarded, since only
  // surviving them is checked.
  std::mt19937 random(7);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, noise.size() / 2, noise.size()})
    (void)LinkStatistics::Decode(std::string_view(noise).substr(0, cut));
}

TEST(LinkStatistics, StationsBeyondTheBoundAreCountedTogether) {
  LinkStatistics s;
  // The 1000 distinct names exceed the bound: the first kMaxStations get entries of their own and
  // each later name adds its send to the single kOtherStations entry, which is why the map ends
  // with kMaxStations + 1 entries.
  for (int i = 0; i < 1000; ++i) ++s.Station("forged:" + std::to_string(i)).sent;
  EXPECT_EQ(s.stations.size(), LinkStatistics::kMaxStations + 1);
  EXPECT_EQ(s.stations.at(LinkStatistics::kOtherStations).sent, 1000 - LinkStatistics::kMaxStations);
  EXPECT_EQ(s.Station("forged:3").sent, 1u) << "a station already known keeps its own entry";
}

// One relay's figures for the page tests: a serial link with traffic, an input link with refusal
// reasons, an output link with two stations, and a command interface link with nothing counted.
RelayMetrics Sample() {
  RelayMetrics m;
  m.version = "3.0.0.0";
  m.startTime = 1797186588.25;
  LinkStatistics serial;
  serial.received = 9, serial.sent = 8, serial.checksumErrors = 1, serial.stateChanges = 3, serial.up = true;
  LinkStatistics out;
  out.received = 4, out.sent = 6, out.refused = 2;  // an older link: no reasons
  LinkStatistics in;
  // Four refusals: unknown_ca twice, no_certificate and not_allowed once each, which the page must
  // show as the in link's samples 2, 1 and 1.
  for (const char* reason : {"unknown_ca", "no_certificate", "unknown_ca", "not_allowed"}) in.Refused(reason);
  StationStatistics& a = out.Station("127.0.0.1:7777");
  a.sent = 5, a.failed = 1, a.waiting = 1;
  // Acknowledgements of 3, 3, 70 and 4000 ms: two fall within 0.005 s, three within 0.1 s, all
  // four under +Inf, and their sum of 4076 ms is the 4.076 s the page must give.
  for (int ms : {3, 3, 70, 4000}) a.acks.Add(ms);
  out.Station("we\"ird\\name\n:1").sent = 1;
  // cmdint's statistics are default-constructed, so it has nothing counted at all.
  m.links = {{"serial", true, serial}, {"in", false, in}, {"out", false, out}, {"cmdint", false, {}}};
  return m;
}

TEST(MetricsPage, IsTheExpositionFormatAndSaysWhatWasCounted) {
  const std::string page = MetricsPage(Sample());
  const testing::MetricsText text(page);
  // Problems lists every way the page breaks the exposition format; the whole page is printed on
  // failure to show where.
  EXPECT_TRUE(text.Problems().empty()) << ::testing::PrintToString(text.Problems()) << page;
  const struct {
    const char* series;
    double value;
  } expected[] = {
      {"qorrelay_build_info{version=\"3.0.0.0\"}", 1},
      {"qorrelay_start_time_seconds", 1797186588.25},
      {"qorrelay_messages_received_total{link=\"serial\"}", 9},
      {"qorrelay_messages_sent_total{link=\"out\"}", 6},
      {"qorrelay_messages_sent_total{link=\"in\"}", 0},
      {"qorrelay_checksum_errors_total{link=\"serial\"}", 1},
      {"qorrelay_refused_peers_total{link=\"out\",reason=\"not_allowed\"}", 2},
      {"qorrelay_refused_peers_total{link=\"in\",reason=\"unknown_ca\"}", 2},
      {"qorrelay_refused_peers_total{link=\"in\",reason=\"no_certificate\"}", 1},
      {"qorrelay_refused_peers_total{link=\"in\",reason=\"not_allowed\"}", 1},
      {"qorrelay_refused_peers_total{link=\"cmdint\",reason=\"not_allowed\"}", 0},
      {"qorrelay_serial_line_up{link=\"serial\"}", 1},
      {"qorrelay_serial_line_state_changes_total{link=\"serial\"}", 3},
      {"qorrelay_send_failures_total{link=\"out\",station=\"127.0.0.1:7777\"}", 1},
      {"qorrelay_station_queue_length{link=\"out\",station=\"127.0.0.1:7777\"}", 1},
      {"qorrelay_station_ack_seconds_bucket{link=\"out\",station=\"127.0.0.1:7777\",le=\"0.005\"}", 2},
      {"qorrelay_station_ack_seconds_bucket{link=\"out\",station=\"127.0.0.1:7777\",le=\"0.1\"}", 3},
      {"qorrelay_station_ack_seconds_bucket{link=\"out\",station=\"127.0.0.1:7777\",le=\"+Inf\"}", 4},
      {"qorrelay_station_ack_seconds_count{link=\"out\",station=\"127.0.0.1:7777\"}", 4},
      {"qorrelay_station_ack_seconds_sum{link=\"out\",station=\"127.0.0.1:7777\"}", 4.076},
      {"qorrelay_send_failures_total{link=\"out\",station=\"we\\\"ird\\\\name\\n:1\"}", 0},
  };
  // The table shows that out's refused count of 2, which has no reasons, is shown under reason
  // not_allowed, and that cmdint, with nothing refused, still has a not_allowed sample of 0;
  // EXPECT_DOUBLE_EQ tolerates the rounding of 4.076.
  for (const auto& e : expected) EXPECT_DOUBLE_EQ(text.Value(e.series), e.value) << e.series << "\n" << page;
  EXPECT_FALSE(text.Has("qorrelay_serial_line_up{link=\"out\"}")) << "the line's families are the serial link's";
  RelayMetrics tcpInput = Sample();
  // links[0] is the serial link; once it is inactive its line_up series goes away altogether
  // rather than showing 0.
  tcpInput.links[0].stats.active = false;
  EXPECT_FALSE(testing::MetricsText(MetricsPage(tcpInput)).Has("qorrelay_serial_line_up{link=\"serial\"}"))
      << "no line to watch while the input is TCP/IP: nothing to alert on";
  EXPECT_FALSE(text.Has("qorrelay_refused_peers_total{link=\"serial\",reason=\"not_allowed\"}"));
  EXPECT_FALSE(text.Has("qorrelay_refused_peers_total{link=\"out\",reason=\"unknown_ca\"}"))
      << "a reason with nothing refused has no sample";
  // Each family named here needs a TYPE line; the histogram is named without its _bucket, _count
  // and _sum suffixes.
  for (const char* family : {"qorrelay_messages_received_total", "qorrelay_station_ack_seconds",
                             "qorrelay_station_queue_length", "qorrelay_serial_line_up"})
    EXPECT_TRUE(text.Types().count(family)) << family;
  // Families without samples (no station yet) still have their HELP and TYPE.
  RelayMetrics quiet = Sample();
  // With every station cleared, the station families have no samples, yet the page must still pass
  // the checker and keep the histogram's TYPE line.
  for (auto& l : quiet.links) l.stats.stations.clear();
  const testing::MetricsText empty(MetricsPage(quiet));
  EXPECT_TRUE(empty.Problems().empty()) << ::testing::PrintToString(empty.Problems());
  EXPECT_TRUE(empty.Types().count("qorrelay_station_ack_seconds"));
}

// The certificate's end only where a link has TLS: a relay without it serves the page it always did.
TEST(MetricsPage, TheTlsCertificatesEndIsThereOnlyForLinksWithTls) {
  RelayMetrics m = Sample();
  // Sample sets no certificate ends, so the page must not contain "tls" anywhere, not merely lack
  // a series of that family.
  EXPECT_EQ(MetricsPage(m).find("tls"), std::string::npos);
  // Only out is given an end, in seconds since the epoch; in, though it counts TLS refusals, must
  // get no series.
  m.tlsCertificateEnds = {{"out", 1828742400}};
  const std::string page = MetricsPage(m);
  const testing::MetricsText text(page);
  EXPECT_TRUE(text.Problems().empty()) << ::testing::PrintToString(text.Problems()) << page;
  EXPECT_DOUBLE_EQ(text.Value("qorrelay_tls_certificate_expiry_timestamp_seconds{link=\"out\"}"), 1828742400);
  EXPECT_FALSE(text.Has("qorrelay_tls_certificate_expiry_timestamp_seconds{link=\"in\"}"));
}

// One broken page per rule, so that an empty Problems in the other tests means the page passed
// checks that can fail.
TEST(MetricsPage, TheChecksOwnCheckerFindsBrokenPages) {
  const struct {
    const char* page;
    const char* why;
  } broken[] = {
      {"x_total 1\n", "no HELP and TYPE"},
      {"# HELP x_total h\n# TYPE x_total counter\nx_total one\n", "not a number"},
      {"# HELP x h\n# TYPE x counter\nx 1\n", "a counter not ending in _total"},
      {"# HELP x h\n# TYPE x gauge\nx{a=\"b} 1\n", "an unclosed label"},
      {"# HELP x h\n# TYPE x gauge\nx{a=\"\\t\"} 1\n", "a bad escape"},
      {"# HELP h h\n# TYPE h histogram\nh_bucket{le=\"1\"} 2\nh_bucket{le=\"+Inf\"} 1\nh_count 1\nh_sum 1\n",
       "buckets not cumulative"},
      {"# HELP h h\n# TYPE h histogram\nh_bucket{le=\"+Inf\"} 2\nh_count 1\nh_sum 1\n", "_count not +Inf"},
      {"# HELP x h\n# TYPE x gauge\nx 1", "no last line break"},
  };
  // Each page must yield at least one problem; the why printed on failure names the rule the
  // checker missed.
  for (const auto& b : broken) EXPECT_FALSE(testing::MetricsText(b.page).Problems().empty()) << b.why;
}

// promtool from the machine (or $PROMTOOL), empty when it has none.
std::string Promtool() {
  // PROMTOOL is taken as it stands, without the executable check that each of the three folders
  // gets.
  if (const char* p = std::getenv("PROMTOOL")) return p;
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
    if (::access((std::string(dir) + "promtool").c_str(), X_OK) == 0) return std::string(dir) + "promtool";
  return {};
}

// Runs a shell command: its exit status and what it said.
std::pair<int, std::string> Shell(const std::string& command) {
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  std::string said;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) said += buffer;
  // pclose gives a wait status rather than an exit code; it is 0 only when the command exited with
  // 0, which is all the callers compare against.
  return {::pclose(p), said};
}

class PromtoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    promtool_ = Promtool();
    // Skipping here leaves folder_ empty, so TearDown then removes nothing.
    if (promtool_.empty()) GTEST_SKIP() << "promtool is not installed";
    char pattern[] = "/tmp/qor-promtool-XXXXXX";
    // mkdtemp fills in the X's of pattern in place; folder_ keeps a copy after pattern leaves
    // scope.
    folder_ = ::mkdtemp(pattern);
  }
  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  std::string promtool_, folder_;
};

TEST_F(PromtoolTest, LintsThePageClean) {
  // The temporary stream is flushed and closed at the end of this statement, before promtool reads
  // the file.
  std::ofstream(folder_ + "/page") << MetricsPage(Sample());
  const auto [status, said] = Shell(promtool_ + " check metrics < " + folder_ + "/page");
  EXPECT_EQ(status, 0) << said;
  // The lint must say nothing at all, not just end with status 0.
  EXPECT_EQ(said, "") << "promtool's lint has nothing to say";
}

// The example alert rules fire on the series the page gives, and only then.
TEST_F(PromtoolTest, TheExampleAlertsFireWhenTheyShould) {
  // This path is spliced into the generated test's rule_files, between the two raw strings of the
  // write below.
  const std::string rules = std::string(EXAMPLES_DIR) + "/prometheus/qorrelay-rules.yml";
  EXPECT_EQ(Shell(promtool_ + " check config " + EXAMPLES_DIR + "/prometheus/prometheus.yml").first, 0);
  // At a 1m interval: line1's line_up is 0 from minute 2; send failures are 6 at 7m and 11 at 12m,
  // the 5 in the description; the queue is 32 at 12m; an end of 864000 s seen at 2h leaves 856800
  // s, the expected 9d 22h 0m 0s, while line2's 8640000 s stays silent.
  std::ofstream(folder_ + "/test.yml") << R"(rule_files: [")" << rules << R"yaml("]
evaluation_interval: 1m
tests:
  - interval: 1m
    input_series:
      - series: 'qorrelay_serial_line_up{link="serial",line="line1",instance="r:9731",job="qorrelay"}'
        values: '1 1 0 0 0 0'
      - series: 'qorrelay_serial_line_up{link="serial",line="line2",instance="r:9732",job="qorrelay"}'
        values: '1 1 1 0 1 1'
      - series: 'qorrelay_send_failures_total{link="out",station="10.0.0.5:7777",line="line1",instance="r:9731",job="qorrelay"}'
        values: '0 0 1 2 3 4 5 6 7 8 9 10 11'
      - series: 'qorrelay_station_queue_length{link="out",station="10.0.0.5:7777",line="line1",instance="r:9731",job="qorrelay"}'
        values: '0 5 12 14 16 18 20 22 24 26 28 30 32'
      - series: 'qorrelay_tls_certificate_expiry_timestamp_seconds{link="out",line="line1",instance="r:9731",job="qorrelay"}'
        values: '864000+0x150'
      - series: 'qorrelay_tls_certificate_expiry_timestamp_seconds{link="out",line="line2",instance="r:9732",job="qorrelay"}'
        values: '8640000+0x150'
    alert_rule_test:
      - eval_time: 5m
        alertname: QorRelaySerialLineDown
        exp_alerts:
          - exp_labels: {severity: critical, link: serial, line: line1, instance: "r:9731", job: qorrelay}
            exp_annotations:
              summary: "The serial line of line1 is down"
              description: "QorRelay r:9731 has not had its serial line open for a minute; see journalctl -u qorrelay@line1."
      - eval_time: 12m
        alertname: QorRelaySendFailuresRising
        exp_alerts:
          - exp_labels: {severity: warning, link: out, station: "10.0.0.5:7777", line: line1, instance: "r:9731", job: qorrelay}
            exp_annotations:
              summary: "Texts to 10.0.0.5:7777 fail (line1)"
              description: "5 texts from QorRelay r:9731 to 10.0.0.5:7777 were not delivered in the last 5 minutes."
      - eval_time: 2m
        alertname: QorRelaySendFailuresRising
        exp_alerts: []
      - eval_time: 12m
        alertname: QorRelayStationQueueGrowing
        exp_alerts:
          - exp_labels: {severity: warning, link: out, station: "10.0.0.5:7777", line: line1, instance: "r:9731", job: qorrelay}
            exp_annotations:
              summary: "The queue for 10.0.0.5:7777 grows (line1)"
              description: "32 texts wait for 10.0.0.5:7777 at QorRelay r:9731, more and more."
      - eval_time: 4m
        alertname: QorRelayStationQueueGrowing
        exp_alerts: []
      - eval_time: 2h
        alertname: QorRelayTlsCertificateExpiring
        exp_alerts:
          - exp_labels: {severity: warning, link: out, line: line1, instance: "r:9731", job: qorrelay}
            exp_annotations:
              summary: "The TLS certificate of line1 (out) ends soon"
              description: "QorRelay r:9731's certificate on its out link ends in 9d 22h 0m 0s; put a new one in its place and reload qorrelay@line1."
      - eval_time: 30m
        alertname: QorRelayTlsCertificateExpiring
        exp_alerts: []
)yaml";
  const auto [status, said] = Shell(promtool_ + " test rules " + folder_ + "/test.yml");
  // promtool exits non-zero when any expected alert differs, and its output, printed on failure,
  // names which.
  EXPECT_EQ(status, 0) << said;
}

}  // namespace
}  // namespace qor::router
