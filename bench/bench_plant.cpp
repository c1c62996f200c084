// A plant on one machine: N QorRelay instances, each between a PLC on a pseudo-terminal and an echoing
// station on loopback, each PLC sending 10 packets a second and waiting for nothing, every relay's
// metrics page scraped every 15 s. For 1, 10 and 40 instances: the packets sent and answered, the
// relays' total CPU (share of one core over the measured span) and their total private memory
// (Private_Dirty), and each per instance, so that what grows with the plant shows.
// Goals at 40 instances: CPU <= 10 % of one core, private memory <= 200 MB, every packet answered.
//
//   bench_plant [SECONDS] [COUNTS...]     (defaults: 30; 1 10 40)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/common/HttpGet.h"
#include "../tests/common/Loopback.h"
#include "../tests/common/MetricsText.h"
#include "../tests/common/PtyLine.h"
#include "Processes.h"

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

struct Instance {
  std::unique_ptr<qor::testing::PtyLine> plc;
  uint16_t station = 0, out = 0, metrics = 0;
  pid_t echo = -1, relay = -1;
  std::string pending;  // bytes from the line not yet matched
  long sent = 0, answered = 0;
};

struct Figures {
  int instances = 0;
  long sent = 0, answered = 0, scrapes = 0, badPages = 0;
  double cpuPercent = 0, privateMb = 0;
  bool ok = true;
};

Figures Plant(int count, int seconds, const std::string& build, const std::string& folder,
              qor::testing::ScopedRegistry& registry) {
  Figures f;
  f.instances = count;
  std::vector<Instance> plant(static_cast<std::size_t>(count));
  // 120 free ports picked one after another may repeat (each is free only when picked): a relay
  // whose metrics port was another's station would serve nothing and be scraped at the station.
  std::set<uint16_t> taken;
  auto port = [&] {
    uint16_t p = FreePort();
    while (!taken.insert(p).second) p = FreePort();
    return p;
  };
  for (int i = 0; i < count; ++i) {
    Instance& in = plant[static_cast<std::size_t>(i)];
    in.plc = std::make_unique<qor::testing::PtyLine>();
    const int comPort = 10 + i;
    registry.Map(comPort, in.plc->Device());
    in.station = port();
    in.out = port();
    in.metrics = port();
    in.echo = Spawn({build + "/tools/postrider/postrider", "listen", Address(in.station), "--echo"});
    const std::string ini = folder + "/line" + std::to_string(i) + ".ini";
    std::ofstream(ini) << "[QorRelay]\nActivateTCPIPOut=true\nConfirmClose=false\nRouteMsgWORoutingInfo=false\n"
                          "[SerialLink]\nPortNo="
                       << comPort << "\n[RouterOutNetLink]\nLocalComputerAndPortName=" << Address(in.out)
                       << "\nRemoteComputerAndPortName=" << Address(in.station)
                       << "\n[Metrics]\nListenAddress=" << Address(in.metrics)
                       << "\n[RouteGrid]\nRoutes\\size=1\nRoutes\\1\\Key=cam=1\nRoutes\\1\\Destination="
                       << Address(in.station) << "\n";
    in.relay = Spawn({build + "/src/router/QorRelay", ini, "-hide"}, folder + "/relay" + std::to_string(i) + ".log");
  }
  for (Instance& in : plant)
    if (!WaitUntil([&] { return Listening(in.station) && Listening(in.out) && Listening(in.metrics); }, 30s)) {
      std::fprintf(stderr, "bench_plant: an instance did not start (see %s)\n", folder.c_str());
      f.ok = false;
    }
  std::this_thread::sleep_for(1s);  // the lines open with the settings

  // 10 packets a second from each PLC, spread over the 100 ms; echoes read as they come.
  bool drain = false;  // only read: the span is over
  auto drive = [&](std::chrono::milliseconds span, bool scrape) {
    const auto start = Clock::now();
    auto nextScrape = start;
    long tick = 0;
    while (Clock::now() - start < span) {
      const auto slot = start + std::chrono::milliseconds(100 * tick / std::max(1, count));
      if (!drain && Clock::now() >= slot) {
        Instance& in = plant[static_cast<std::size_t>(tick % count)];
        const std::string frame = "\x02" "Cmd;cam=1;n=" + std::to_string(in.sent) + "\x03";
        if (::write(in.plc->Master(), frame.data(), frame.size()) == static_cast<ssize_t>(frame.size())) ++in.sent;
        ++tick;
      }
      if (scrape && Clock::now() >= nextScrape) {
        for (Instance& in : plant) {
          const std::string text = qor::testing::HttpGet(in.metrics, "/metrics");
          const qor::testing::MetricsText page(text);
          ++f.scrapes;
          if (!page.Problems().empty() || !page.Has("qorrelay_serial_line_up{link=\"serial\"}")) {
            if (!f.badPages++)
              std::fprintf(stderr, "bench_plant: a page that did not parse (%zu bytes): %s\n%s\n", text.size(),
                           page.Problems().empty() ? "no line gauge" : page.Problems().front().c_str(),
                           text.substr(0, 300).c_str());
          }
        }
        nextScrape += 15s;
      }
      std::vector<pollfd> fds;
      for (Instance& in : plant) fds.push_back({in.plc->Master(), POLLIN, 0});
      ::poll(fds.data(), fds.size(), 2);
      for (std::size_t k = 0; k < fds.size(); ++k) {
        if (!(fds[k].revents & POLLIN)) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
        if (n <= 0) continue;
        Instance& in = plant[k];
        in.pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = in.pending.find('\x03')) != std::string::npos;) {
          ++in.answered;
          in.pending.erase(0, end + 1);
        }
      }
    }
  };
  drive(3s, false);  // warm-up
  for (Instance& in : plant) in.sent = in.answered = 0;
  long before = 0;
  for (Instance& in : plant) before += CpuTicks(in.relay);
  const auto start = Clock::now();
  drive(std::chrono::seconds(seconds), true);
  const double span = std::chrono::duration<double>(Clock::now() - start).count();
  long after = 0;
  for (Instance& in : plant) after += CpuTicks(in.relay);
  long privateKb = 0;
  for (Instance& in : plant) privateKb += PrivateKb(in.relay);
  // The last packets' answers, then the count.
  long sentAll = 0;
  for (Instance& in : plant) sentAll += in.sent;
  const auto answeredAll = [&] {
    long a = 0;
    for (Instance& in : plant) a += in.answered;
    return a;
  };
  drain = true;
  for (auto until = Clock::now() + 3s; answeredAll() < sentAll && Clock::now() < until;) drive(50ms, false);
  f.cpuPercent = 100.0 * static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / span;
  f.privateMb = privateKb / 1024.0;
  for (Instance& in : plant) {
    f.sent += in.sent;
    f.answered += in.answered;
  }
  for (Instance& in : plant) {
    Stop(in.relay);
    Stop(in.echo);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
  if (counts.empty()) counts = {1, 10, 40};
  const std::string build = QOR_BUILD_DIR;
  std::string folder = "/tmp/qor-bench-plant-XXXXXX";
  folder = ::mkdtemp(folder.data());
  if (!std::getenv("QOR_REGISTRY")) ::setenv("QOR_REGISTRY", QOR_BUILD_REGISTRY, 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  qor::testing::ScopedRegistry registry;

  std::printf("%9s %9s %9s %8s %12s %12s %14s %14s\n", "instances", "packets", "answered", "scrapes", "CPU % core",
              "per relay", "private MB", "per relay");
  bool ok = true;
  Figures last;
  for (int count : counts) {
    const Figures f = Plant(count, seconds, build, folder, registry);
    std::printf("%9d %9ld %9ld %8ld %12.2f %12.3f %14.1f %14.2f%s\n", f.instances, f.sent, f.answered, f.scrapes,
                f.cpuPercent, f.cpuPercent / f.instances, f.privateMb, f.privateMb / f.instances,
                f.badPages ? "  (pages that did not parse!)" : "");
    ok = ok && f.ok && f.sent == f.answered && f.badPages == 0;
    last = f;
  }
  std::printf("\nAt %d instances: CPU %.2f %% of one core (goal <= 10 %%), private memory %.1f MB (goal <= 200 MB), "
              "%s\n",
              last.instances, last.cpuPercent, last.privateMb,
              last.sent == last.answered ? "every packet answered" : "PACKETS UNANSWERED");
  std::filesystem::remove_all(folder);
  return ok ? 0 : 1;
}
