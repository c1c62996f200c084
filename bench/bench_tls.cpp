// What TLS costs a messenger message, in memory (no sockets, so only the CPU of TLS itself): one
// message as the wire carries it (a From:Command text, NUL, the acknowledgement byte) over a new
// TLS connection with a full handshake, over a connection that resumes the station's session (what
// a link does from its second message on), and, as the anchor, the same bytes copied plain. Both
// ends' work is counted: a relay pays one end, its station the other. Certificates are EC P-256,
// made by the benchmark in a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "../tests/common/TestCertificates.h"
#include "platform/net/Tls.h"

using namespace qor::net;

namespace {

struct Pki {
  std::string folder;
  std::shared_ptr<TlsContext> server, client;
  Pki() {
    char pattern[] = "/tmp/qor-bench-tls-XXXXXX";
    folder = ::mkdtemp(pattern);
    qor::testing::TestPki pki(folder);
    const std::string ca = pki.MakeCa("ca");
    const auto relay = pki.Issue(ca, "relay", {{"localhost"}, {"127.0.0.1"}});
    const auto station = pki.Issue(ca, "oven-01", {{"oven-01"}, {}});
    std::string error;
    server = TlsContext::Load(TlsContext::Side::Server, {relay.certificate, relay.key, ca}, error);
    client = TlsContext::Load(TlsContext::Side::Client, {station.certificate, station.key, ca}, error);
    if (!server || !client) std::fprintf(stderr, "TLS set-up failed: %s\n", error.c_str());
  }
  ~Pki() { std::filesystem::remove_all(folder); }
};

Pki& Certificates() {
  static Pki pki;
  return pki;
}

const std::string kMessage = std::string("127.0.0.1:7802:Cmd;cam=1;x=12.5;y=-3") + '\0';

void Pump(TlsStream& a, TlsStream& b) {
  for (int i = 0; i < 50; ++i) {
    const std::string x = a.ToSend(), y = b.ToSend();
    if (!x.empty()) b.Received(x.data(), x.size());
    if (!y.empty()) a.Received(y.data(), y.size());
    if (x.empty() && y.empty()) return;
  }
}

// One message on one connection: the station (client) sends, the relay (server) reads and answers
// the acknowledgement byte, the station reads it.
bool OneMessage(const std::shared_ptr<TlsContext>& server, const std::shared_ptr<TlsContext>& client, bool& resumed) {
  TlsStream s(server), c(client, "127.0.0.1:7801");
  c.Write(kMessage.data(), kMessage.size());
  Pump(c, s);
  char buffer[256];
  const long n = s.Read(buffer, sizeof buffer);
  s.Write("\n", 1);
  Pump(c, s);
  const long ack = c.Read(buffer, sizeof buffer);
  resumed = c.Resumed();
  return n == static_cast<long>(kMessage.size()) && ack == 1;
}

std::map<std::string, double> gNsPerMessage;

void BM_PlainCopy(benchmark::State& state) {
  std::string wire;
  for (auto _ : state) {
    wire.assign(kMessage);
    std::string ack = "\n";
    benchmark::DoNotOptimize(wire.data());
    benchmark::DoNotOptimize(ack.data());
  }
}
BENCHMARK(BM_PlainCopy)->MinTime(0.2);

void BM_FullHandshake(benchmark::State& state) {
  Pki& p = Certificates();
  bool ok = true, resumed = false;
  for (auto _ : state) {
    // A client context of its own each time: nothing to resume.
    std::string error;
    state.PauseTiming();
    auto fresh = TlsContext::Load(TlsContext::Side::Client, {p.folder + "/oven-01-2.pem", p.folder + "/oven-01-2.key", p.folder + "/ca.pem"}, error);
    state.ResumeTiming();
    ok = OneMessage(p.server, fresh, resumed) && ok && !resumed;
  }
  if (!ok) state.SkipWithError("a message did not get through, or resumed");
}
BENCHMARK(BM_FullHandshake)->MinTime(1.0)->Unit(benchmark::kMicrosecond);

void BM_Resumed(benchmark::State& state) {
  Pki& p = Certificates();
  bool ok = true, resumed = false;
  OneMessage(p.server, p.client, resumed);  // the session to resume
  for (auto _ : state) ok = OneMessage(p.server, p.client, resumed) && resumed && ok;
  if (!ok) state.SkipWithError("a message did not get through, or did not resume");
}
BENCHMARK(BM_Resumed)->MinTime(1.0)->Unit(benchmark::kMicrosecond);

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const double t = run.GetAdjustedCPUTime();
      gNsPerMessage[run.run_name.function_name] = run.time_unit == benchmark::kMicrosecond ? t * 1e3 : t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  const double full = gNsPerMessage["BM_FullHandshake"], resumed = gNsPerMessage["BM_Resumed"];
  std::printf("\nCPU per message, both ends: full handshake %.0f us, resumed session %.0f us (%.1fx less); "
              "plain copy %.3f us\n",
              full / 1e3, resumed / 1e3, resumed > 0 ? full / resumed : 0.0, gNsPerMessage["BM_PlainCopy"] / 1e3);
  return 0;
}
