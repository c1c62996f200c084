// Round trips from a PLC's pseudo-terminal to a loopback station and back, side by side in one run:
//   (a) QorRelay, offscreen, routing by its table (a station echoing with postrider listen --echo);
//   (b) anchor: a plain relay written here: the pty's frames sent as they are through the messenger
//       control to the same kind of station, its echo written back as a frame; no routing, no log;
//   (c) anchor: socat between a pty and a TCP station that echoes the bytes.
// For each: round trips per second (one in flight, as a PLC waits for its answer) and the median round
// trip; then QorRelay against both anchors, and QorRelay's CPU while idle with all links active.
// QorRelay runs four ways in turns, three times: plain, with a 50-entry allow-list on every link, with
// its metrics page on and scraped every 100 ms, and with TLS on its output link and the station (both
// ways, sessions resumed; certificates made here), each against the plain runs, with the private
// memory of each.
//
//   bench_router [ROUND_TRIPS]    (default 2000)
//   QOR_BENCH_PROFILE=FILE bench_router: perf records the first plain QorRelay run into FILE;
//   QOR_BENCH_PROFILE_TLS=FILE the first run with TLS.
//   QOR_BENCH_RELAY=PROGRAM bench_router: runs PROGRAM as QorRelay (a build to compare with).
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/common/HttpGet.h"
#include "../tests/common/Loopback.h"
#include "../tests/common/PtyLine.h"
#include "../tests/common/TestCertificates.h"
#include "Processes.h"
#include "messenger/PostriderCtrl.h"

namespace {

using qor::bench::CpuTicks;
using qor::bench::PrivateKb;
using qor::bench::Spawn;
using qor::bench::Stop;
using qor::bench::WaitUntil;

using Clock = std::chrono::steady_clock;
using qor::testing::FreePort;
using qor::testing::Listening;
const auto& Address = qor::testing::LoopbackAddress;
using namespace std::chrono_literals;

// One frame out, the same text back as a frame; the round trip's time.
struct Result {
  std::string name;
  int done = 0;
  double perSecond = 0, medianUs = 0;
  long privateKb = -1;  // the relay's, after the run
  int scrapes = 0;
  double cpuUs = 0;  // the relay's CPU time per round trip
};

Result RoundTrips(const std::string& name, int fd, int count) {
  Result r{name};
  std::vector<double> times;
  std::string pending;
  char buf[4096];
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const std::string text = "Cmd;cam=1;n=" + std::to_string(i);
    const std::string frame = "\x02" + text + "\x03";
    const auto t0 = Clock::now();
    if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) break;
    bool back = false;
    while (!back) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t at = pending.find(frame);
      if (at != std::string::npos) {
        pending.erase(0, at + frame.size());
        back = true;
      }
    }
    if (!back) break;
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    ++r.done;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.perSecond = r.done / seconds;
  if (!times.empty()) {
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    r.medianUs = times[times.size() / 2];
  }
  return r;
}

int OpenRaw(const std::string& device) {
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  return fd;
}

// The plain relay: frames from the pty's far end through the messenger to the station, and what
// comes back, framed, onto the line. Runs in a child process until it is told to stop.
[[noreturn]] void PlainRelay(const std::string& device, uint16_t local, uint16_t station) {
  int argc = 1;
  char name[] = "plain-relay";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  int fd = OpenRaw(device);
  struct Echo : qor::messenger::IPostriderEvents {
    int fd;
    void Receive(const std::string&, const std::string& command) override {
      std::string frame = "\x02" + command + "\x03";
      [[maybe_unused]] ssize_t n = ::write(fd, frame.data(), frame.size());
    }
    void MessageAck(int32_t, int32_t, int32_t) override {}
    void MessageError(int32_t, int32_t, int32_t) override {}
    void QueueSize(const std::string&, int32_t) override {}
  } echo;
  echo.fd = fd;
  qor::messenger::CPostriderCtrl messenger;
  messenger.SetEventSink(&echo);
  messenger.SetLocalComputerAndPortName(Address(local));
  messenger.SetRemoteComputerAndPortName(Address(station));
  std::string pending;
  QSocketNotifier notifier(fd, QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return;
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\x03')) != std::string::npos;) {
      std::size_t start = pending.rfind('\x02', end);
      if (start != std::string::npos) messenger.Send(pending.substr(start + 1, end - start - 1));
      pending.erase(0, end + 1);
    }
  });
  ::signal(SIGTERM, [](int) { ::_exit(0); });
  app.exec();
  ::_exit(0);
}

void Print(const Result& r) {
  std::printf("%-44s %8d %12.0f %14.1f\n", r.name.c_str(), r.done, r.perSecond, r.medianUs);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  const std::string build = QOR_BUILD_DIR;
  std::string folder = "/tmp/qor-bench-router-XXXXXX";
  folder = ::mkdtemp(folder.data());
  if (!std::getenv("QOR_REGISTRY")) ::setenv("QOR_REGISTRY", QOR_BUILD_REGISTRY, 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  qor::testing::ScopedRegistry registry;
  std::vector<Result> results;

  // (a) QorRelay, without and with an allow-list of 50 entries on every link (49 networks that do
  // not match, then this machine's loopback address: every check walks the whole list), taken in
  // turns twice so that a drift of the machine falls on both.
  long idleTicks = -1;
  double scrapeUs = -1;
  std::string allow;
  for (int n = 0; n < 49; ++n) allow += "10.0." + std::to_string(n) + ".0/24, ";
  allow += "127.0.0.1";
  enum class Variant { Plain, AllowList, Metrics, Tls };
  // TLS: the relay's and the station's certificates from one CA, each naming 127.0.0.1.
  qor::testing::TestPki pki(folder);
  const std::string ca = pki.MakeCa("plant-ca");
  const auto relayCert = pki.Issue(ca, "relay", {{"relay"}, {"127.0.0.1"}});
  const auto stationCert = pki.Issue(ca, "oven-01", {{"oven-01"}, {"127.0.0.1"}});
  auto relayRun = [&](const std::string& name, Variant variant) -> std::optional<Result> {
    qor::testing::PtyLine plc;
    registry.Map(9, plc.Device());
    const uint16_t station = FreePort(), out = FreePort(), cmd = FreePort(), metrics = FreePort();
    std::vector<std::string> stationArgs{build + "/tools/postrider/postrider", "listen", Address(station), "--echo"};
    std::string tls;
    if (variant == Variant::Tls) {
      stationArgs.insert(stationArgs.end(), {"--tls-cert", stationCert.certificate, "--tls-key", stationCert.key,
                                               "--tls-ca", ca});
      tls = "Tls=on\nTlsCertificate=" + relayCert.certificate + "\nTlsKey=" + relayCert.key + "\nTlsCa=" + ca + "\n";
    }
    pid_t echo = Spawn(stationArgs);
    const std::string ini = folder + "/line1.ini";
    const std::string peers = variant == Variant::AllowList ? "AllowedPeers=" + allow + "\n" : std::string();
    std::ofstream(ini) << "[QorRelay]\nActivateTCPIPOut=true\nActivateTCPIPCmdInt=true\nConfirmClose=false\n"
                          "RouteMsgWORoutingInfo=false\n[SerialLink]\nPortNo=9\n"
                          "[RouterOutNetLink]\nLocalComputerAndPortName="
                       << Address(out) << "\nRemoteComputerAndPortName=" << Address(station) << "\n"
                       << peers << tls << "[CmdInterfaceNetLink]\nLocalComputerAndPortName=" << Address(cmd) << "\n"
                       << peers << "[RouterInNetLink]\n"
                       << peers << "[Metrics]\nListenAddress="
                       << (variant == Variant::Metrics ? Address(metrics) : std::string())
                       << "\n[RouteGrid]\nRoutes\\size=1\nRoutes\\1\\Key=cam=1\nRoutes\\1\\Destination="
                       << Address(station) << "\n";
    // QOR_BENCH_RELAY=PROGRAM: another QorRelay (an older build, through a script that execs it) in
    // place of this build's, to compare the two in the same way.
    const char* program = std::getenv("QOR_BENCH_RELAY");
    pid_t relay = Spawn({program && *program ? std::string(program) : build + "/src/router/QorRelay", ini, "-hide"},
                        folder + "/relay.log");
    if (!WaitUntil([&] {
          return Listening(station) && Listening(out) && Listening(cmd) && (variant != Variant::Metrics || Listening(metrics));
        })) {
      std::fprintf(stderr, "bench_router: QorRelay did not start (see %s/relay.log)\n", folder.c_str());
      Stop(relay);
      Stop(echo);
      return std::nullopt;
    }
    std::this_thread::sleep_for(300ms);
    RoundTrips("warm-up", plc.Master(), 50);
    // With metrics, a scraper asks for the page every 100 ms all through the run.
    std::atomic<bool> running{variant == Variant::Metrics};
    std::atomic<int> scrapes{0};
    std::thread scraper([&] {
      while (running) {
        if (qor::testing::HttpGet(metrics, "/metrics").find("qorrelay_messages_sent_total") != std::string::npos)
          ++scrapes;
        std::this_thread::sleep_for(100ms);
      }
    });
    // QOR_BENCH_PROFILE=FILE: the first plain run's round trips recorded by perf (call graphs),
    // for `perf report -i FILE`: where QorRelay's CPU per round trip goes.
    pid_t profiler = -1;
    static bool profiled[2] = {false, false};
    const bool tlsRun = variant == Variant::Tls;
    if (const char* file = std::getenv(tlsRun ? "QOR_BENCH_PROFILE_TLS" : "QOR_BENCH_PROFILE");
        file && *file && (variant == Variant::Plain || tlsRun) && !profiled[tlsRun]) {
      profiled[tlsRun] = true;
      profiler = Spawn({"perf", "record", "-q", "--call-graph", "dwarf,16384", "-F", "2999", "-o", file, "-p",
                        std::to_string(relay)},
                       folder + "/perf.log");
      std::this_thread::sleep_for(500ms);
    }
    const long ticks = CpuTicks(relay);
    Result r = RoundTrips(name, plc.Master(), count);
    if (profiler > 0) {
      ::kill(profiler, SIGINT);
      ::waitpid(profiler, nullptr, 0);
    }
    r.cpuUs = 1e6 * static_cast<double>(CpuTicks(relay) - ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) /
              std::max(1, r.done);
    running = false;
    scraper.join();
    r.scrapes = scrapes;
    r.privateKb = PrivateKb(relay);
    if (variant == Variant::Metrics && scrapeUs < 0) {
      // What one scrape costs the relay: 300 of them, back to back, while it has nothing else to do.
      std::this_thread::sleep_for(500ms);
      const long before = CpuTicks(relay);
      int n = 0;
      for (int i = 0; i < 300; ++i) n += qor::testing::HttpGet(metrics, "/metrics").find("qorrelay_") != std::string::npos;
      scrapeUs = 1e6 * static_cast<double>(CpuTicks(relay) - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) /
                 std::max(1, n);
    }
    if (variant == Variant::Plain && idleTicks < 0) {
      // Idle: all links active, nothing to do.
      std::this_thread::sleep_for(500ms);
      const long before = CpuTicks(relay);
      std::this_thread::sleep_for(3s);
      idleTicks = CpuTicks(relay) - before;
    }
    Stop(relay);
    Stop(echo);
    return r;
  };
  // Three rounds, each starting with another of the four, so that neither a drift of the machine nor
  // a place in the order falls on one of them.
  constexpr int kRounds = 3;
  std::vector<Result> without, with, metered, secured;
  const struct {
    const char* name;
    Variant variant;
    std::vector<Result>* into;
  } variants[] = {{"QorRelay (routing, event log)", Variant::Plain, &without},
                  {"QorRelay, 50-entry allow-list on every link", Variant::AllowList, &with},
                  {"QorRelay, metrics scraped every 100 ms", Variant::Metrics, &metered},
                  {"QorRelay, TLS on the output link", Variant::Tls, &secured}};
  constexpr int kVariants = sizeof variants / sizeof variants[0];
  for (int round = 0; round < kRounds; ++round)
    for (int k = 0; k < kVariants; ++k) {
      const auto& v = variants[(round + k) % kVariants];
      auto r = relayRun(v.name, v.variant);
      if (!r) return 1;
      v.into->push_back(*r);
    }
  // The median over the runs of a figure of each.
  auto median = [](const std::vector<Result>& runs, double Result::*figure = &Result::medianUs) {
    std::vector<double> v;
    for (const Result& r : runs) v.push_back(r.*figure);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  results.push_back(without[0]);

  // (b) the plain relay.
  {
    qor::testing::PtyLine plc;
    const uint16_t station = FreePort(), local = FreePort();
    pid_t echo = Spawn({build + "/tools/postrider/postrider", "listen", Address(station), "--echo"});
    pid_t relay = ::fork();
    if (relay == 0) PlainRelay(plc.Device(), local, station);
    if (!WaitUntil([&] { return Listening(station) && Listening(local); })) {
      std::fprintf(stderr, "bench_router: the plain relay did not start\n");
      return 1;
    }
    RoundTrips("warm-up", plc.Master(), 50);
    const long ticks = CpuTicks(relay);
    Result r = RoundTrips("plain relay (pty <-> messenger, no routing)", plc.Master(), count);
    r.cpuUs = 1e6 * static_cast<double>(CpuTicks(relay) - ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) /
              std::max(1, r.done);
    results.push_back(r);
    Stop(relay);
    Stop(echo);
  }

  // (c) socat between a pty and a TCP echo station.
  {
    const uint16_t station = FreePort();
    pid_t echo = Spawn({"socat", "TCP-LISTEN:" + std::to_string(station) + ",bind=127.0.0.1,reuseaddr,fork", "EXEC:cat"});
    WaitUntil([&] { return Listening(station); });
    const std::string link = folder + "/plc";
    pid_t relay = Spawn({"socat", "PTY,link=" + link + ",raw,echo=0", "TCP:127.0.0.1:" + std::to_string(station)});
    if (!WaitUntil([&] { return std::filesystem::exists(link); }, 5s)) {
      std::fprintf(stderr, "bench_router: socat is not there or did not start; its anchor is left out\n");
    } else {
      int fd = OpenRaw(link);
      RoundTrips("warm-up", fd, 50);
      results.push_back(RoundTrips("socat (pty <-> TCP echo)", fd, count));
      ::close(fd);
    }
    Stop(relay);
    Stop(echo);
  }

  std::printf("\n%-44s %8s %12s %14s\n", "round trips, one in flight", "done", "per second", "median (us)");
  for (const Result& r : results) Print(r);
  for (int round = 0; round < kRounds; ++round) {
    Print(without[round]);
    Print(with[round]);
    Print(metered[round]);
    Print(secured[round]);
  }
  const double plainMedian = median(without), listMedian = median(with), metricsMedian = median(metered);
  int scrapes = 0;
  long plainKb = 0, metricsKb = 0, tlsKb = 0;
  for (int round = 0; round < kRounds; ++round) {
    scrapes += metered[round].scrapes;
    plainKb = std::max(plainKb, without[round].privateKb);
    metricsKb = std::max(metricsKb, metered[round].privateKb);
    tlsKb = std::max(tlsKb, secured[round].privateKb);
  }
  if (plainMedian > 0) {
    std::printf("\nQorRelay with a 50-entry allow-list on every link / without (median of %d runs each): %.3f "
                "(goal within 3 %%)\n",
                kRounds, listMedian / plainMedian);
    std::printf("QorRelay with its metrics scraped every 100 ms / without (median of %d runs each): %.3f "
                "(goal within 3 %%); %d scrapes in all\n",
                kRounds, metricsMedian / plainMedian, scrapes);
    std::printf("QorRelay's CPU per round trip: %.1f us plain, %.1f us with a 50-entry allow-list (%.3f), "
                "%.1f us with metrics scraped every 100 ms (%.3f)\n",
                median(without, &Result::cpuUs), median(with, &Result::cpuUs),
                median(with, &Result::cpuUs) / median(without, &Result::cpuUs), median(metered, &Result::cpuUs),
                median(metered, &Result::cpuUs) / median(without, &Result::cpuUs));
  }
  if (plainMedian > 0) {
    const double tlsMedian = median(secured);
    std::printf("QorRelay with TLS on its output link and the station (resumed sessions) / without (median of %d "
                "runs each): %.2f (goal <= 1.5); per second: %.2f\n",
                kRounds, tlsMedian / plainMedian,
                median(secured, &Result::perSecond) / median(without, &Result::perSecond));
    std::printf("QorRelay's CPU per round trip with TLS: %.1f us (%.2f times plain); TLS's median added latency: "
                "%.0f us\n",
                median(secured, &Result::cpuUs), median(secured, &Result::cpuUs) / median(without, &Result::cpuUs),
                tlsMedian - plainMedian);
  }
  if (scrapeUs >= 0 && plainMedian > 0)
    std::printf("One scrape of the metrics page costs QorRelay %.0f us of CPU: every 100 ms, %.2f %% of the CPU "
                "it spends routing at the rate above\n",
                scrapeUs, 100.0 * scrapeUs * 10 / (median(without, &Result::cpuUs) * median(without, &Result::perSecond)));
  std::printf("QorRelay's private memory (Private_Dirty, the most of its runs): %.1f MB plain (no TLS key "
              "anywhere), %.1f MB with metrics (goal <= 5 MB), %.1f MB with TLS on the output link\n",
              plainKb / 1024.0, metricsKb / 1024.0, tlsKb / 1024.0);
  if (results.size() >= 2 && results[1].medianUs > 0) {
    std::printf("\nQorRelay's median round trip / the plain relay's: %.2f (goal <= 1.5); per second: %.2f\n",
                results[0].medianUs / results[1].medianUs, results[0].perSecond / results[1].perSecond);
    std::printf("QorRelay's median added latency over the plain relay: %.0f us\n",
                results[0].medianUs - results[1].medianUs);
    std::printf("CPU per round trip: QorRelay %.1f us, the plain relay %.1f us (the messenger's connection per "
                "text, both ways, is the floor)\n",
                median(without, &Result::cpuUs), results[1].cpuUs);
  }
  if (results.size() >= 3 && results[2].medianUs > 0)
    std::printf("QorRelay's median round trip / socat's: %.2f; per second: %.2f\n",
                results[0].medianUs / results[2].medianUs, results[0].perSecond / results[2].perSecond);
  std::printf("QorRelay idle with all links active: %.2f %% of one core over 3 s\n",
              100.0 * static_cast<double>(idleTicks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / 3.0);
  std::filesystem::remove_all(folder);
  return results.size() >= 2 && results[0].done == count ? 0 : 1;
}
