// Round trips through a pseudo-terminal line, against an anchor in the same run, and the control's
// CPU while its line is quiet and after the line has gone.
//
// A round trip: the far side (the PLC, on the pty's master) writes one frame, the control gathers
// it and raises its events to the host, the host answers through Send from its packet-end handler,
// and the far side reads the answer. The far side is a thread of its own, as a PLC is. Anchor: the
// same pty pair answered by a plain read/write loop on the slave (read the frame, write the answer,
// blocking in poll). Measured, on the event loop of the main thread: the control
// (TSerialLink3X with its log pane, raw data shown), the control with both directions hidden from
// its log pane, and the port link alone (PortLink, no widgets and no log pane). The summary prints
// the median round trips per second of each, the ratio to the anchor, the ratio to what a
// 115,200 baud line (8N1, 11,520 bytes/s) can carry of the same frames, and the main thread's CPU
// per round trip (the control's less the control with nothing shown is what its log pane costs).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "../tests/common/PtyLine.h"
#include "platform/com/Runtime.h"
#include "platform/registry/Registry.h"
#include "serial_link/PortLink.h"
#include "serial_link/SerialLink3X.h"

using namespace qor;
using namespace qor::serial;

namespace {

const std::string kFrame = "\x02" "Cmd;cam=1;speed=1500\x03";
const std::u16string kAnswer = u"Ack;cam=1";
const std::string kAnswerOnLine = "\x02" "Ack;cam=1\x03";
constexpr double kLineBytesPerSecond = 11520.0;  // 115,200 baud, 10 bits a byte

// The registry of the bench's own (a copy of the build's), where the pairs are mapped to COM1.
qor::testing::ScopedRegistry* gRegistry = nullptr;

// A pty pair, its slave's device mapped to COM1.
struct Pair : qor::testing::PtyLine {
  Pair() { gRegistry->Map(1, Device()); }
};

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    }
  }
}

// Reads until `until` ends what has come, blocking in poll; false when `stop` came first.
bool ReadUntil(int fd, std::string& got, char until, const std::atomic<bool>& stop) {
  char buf[256];
  while (got.empty() || got.back() != until) {
    if (stop) return false;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 50);
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// The far side, a thread of its own as a PLC is: a frame out, its answer in, and again, until the
// benchmark is done.
class FarSide {
 public:
  explicit FarSide(int master) : master_(master), thread_([this] { Run(); }) {}
  ~FarSide() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    std::string got;
    while (!stop_) {
      WriteAll(master_, kFrame);
      got.clear();
      if (!ReadUntil(master_, got, '\x03', stop_)) return;
    }
  }

  int master_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_AnchorReadWriteLoop(benchmark::State& state) {
  Pair pair;
  const int slave = ::open(pair.Device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const std::atomic<bool> never{false};
  std::string got;
  {
    FarSide far(pair.Master());
    for (auto _ : state) {
      got.clear();
      ReadUntil(slave, got, '\x03', never);
      WriteAll(slave, kAnswerOnLine);
    }
    pair.CloseFarSide();  // a far side waiting for one more answer hears the line go
  }
  ::close(slave);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnchorReadWriteLoop)->UseRealTime()->MinTime(0.5)->Repetitions(8);

struct Answerer : ISerialLink3XEvents {
  TSerialLink3X* control = nullptr;
  uint64_t answers = 0;
  void OnPacketEnd() override {
    control->Send(kAnswer);
    ++answers;
  }
};

// Runs the event loop until the host has given one more answer.
template <class Host>
void OneRoundTrip(const Host& host) {
  const uint64_t target = host.answers + 1;
  while (host.answers < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The control; with `shown` false its log pane is told nothing of the traffic.
void ControlRoundTrips(benchmark::State& state, bool shown) {
  Pair pair;
  com::ComPtr<TSerialLink3X> control(new TSerialLink3X);
  control->SetShutdownWait(std::chrono::milliseconds(0));
  Answerer host;
  host.control = control.Get();
  control->SetEventSink(&host);
  const char* quiet =
      "<LCS name=\"SerialLink3\"><NTP_BOOL name=\"ShowInMessages\" value=\"false\"/>"
      "<NTP_BOOL name=\"ShowOutMessages\" value=\"false\"/></LCS>";
  control->SetConfigXML(shown ? "" : quiet);
  QCoreApplication::processEvents();
  if (!control->PortOpen()) return state.SkipWithError("the port did not open");
  {
    FarSide far(pair.Master());
    for (auto _ : state) OneRoundTrip(host);
  }
  state.SetItemsProcessed(state.iterations());
  control->SetEventSink(nullptr);
}

void BM_ControlRoundTrip(benchmark::State& state) {
  ControlRoundTrips(state, true);
}
BENCHMARK(BM_ControlRoundTrip)->UseRealTime()->MinTime(0.5)->Repetitions(8);

void BM_ControlRoundTripNothingShown(benchmark::State& state) {
  ControlRoundTrips(state, false);
}
BENCHMARK(BM_ControlRoundTripNothingShown)->UseRealTime()->MinTime(0.5)->Repetitions(8);

struct LinkAnswerer : ILinkEvents, ILogPane {
  SerialLinkCore* core = nullptr;
  uint64_t answers = 0;
  bool HostConnected() const override { return true; }
  void OnPacketStart() override {}
  void OnCommand(std::string_view) override {}
  void OnValue(std::string_view, std::string_view) override {}
  void OnPacketEnd() override {
    core->Send(kAnswer);
    ++answers;
  }
  void OnError(LinkError, std::string_view) override {}
  void OnConfigureChange() override {}
  void Add(support::TEventLevel, std::string_view, std::string_view) override {}
};

void BM_PortLinkRoundTrip(benchmark::State& state) {
  Pair pair;
  LinkAnswerer host;
  PortLink link(host, host);
  host.core = &link.Core();
  link.Core().SetSeparator(';');
  link.Core().SetProtocol(1);
  link.Core().SetTimeoutSeconds(20);
  link.SetInitialised();
  link.SetPortNo(1);
  if (!link.PortOpen()) return state.SkipWithError("the port did not open");
  {
    FarSide far(pair.Master());
    for (auto _ : state) OneRoundTrip(host);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PortLinkRoundTrip)->UseRealTime()->MinTime(0.5)->Repetitions(8);

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// The share of one core the process uses while its event loop runs for `seconds`.
double CpuShare(double seconds) {
  const double cpu = CpuSeconds();
  QElapsedTimer t;
  t.start();
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  return (CpuSeconds() - cpu) / (t.elapsed() / 1000.0);
}

// The median of each benchmark's repetitions, by its plain name.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> perSecond;
  std::map<std::string, double> cpuMicroseconds;  // the main thread's CPU per round trip
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      const std::string name = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
      if (run.aggregate_name == "median" && it != run.counters.end()) {
        perSecond[name] = it->second;
        cpuMicroseconds[name] = run.GetAdjustedCPUTime() * 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QOR_REGISTRY")) ::setenv("QOR_REGISTRY", QOR_BUILD_REGISTRY, 1);
  qor::testing::ScopedRegistry registry;  // the port mappings stay in a copy of the build's
  gRegistry = &registry;
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // The line's speed here is the kernel's scheduling, which other load moves a lot: the runs of the
  // four take turns at random, eight each, and the summary compares medians.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  const double anchor = collector.perSecond["BM_AnchorReadWriteLoop"];
  const double line = kLineBytesPerSecond / static_cast<double>(kFrame.size() + kAnswerOnLine.size());
  std::printf("\n%-32s %12s %10s %16s %14s\n", "round trips", "per second", "x anchor", "x 115,200 baud",
              "CPU us each");
  for (const char* name :
       {"BM_AnchorReadWriteLoop", "BM_ControlRoundTrip", "BM_ControlRoundTripNothingShown", "BM_PortLinkRoundTrip"}) {
    const double rate = collector.perSecond[name];
    std::printf("%-32s %12.0f %10.2f %16.1f %14.1f\n", name + 3, rate, anchor > 0 ? rate / anchor : 0.0, rate / line,
                collector.cpuMicroseconds[name]);
  }
  std::printf("%-32s %12.0f   (%zu + %zu bytes a round trip)\n", "115,200 baud line", line, kFrame.size(),
              kAnswerOnLine.size());

  // CPU: the control with its port open on a quiet line, and after the far side has gone.
  {
    Pair pair;
    com::ComPtr<TSerialLink3X> control(new TSerialLink3X);
    control->SetShutdownWait(std::chrono::milliseconds(0));
    control->SetConfigXML("");
    QCoreApplication::processEvents();
    const bool open = control->PortOpen();
    const double idle = CpuShare(3.0);
    pair.CloseFarSide();
    const double gone = CpuShare(3.0);
    std::printf("\n%-44s %8.2f %% of a core%s\n", "CPU, port open, line quiet (3 s)", idle * 100,
                open ? "" : " (the port did not open)");
    std::printf("%-44s %8.2f %% of a core (port %s)\n", "CPU, after the far side vanished (3 s)", gone * 100,
                control->PortOpen() ? "still open" : "closed");
  }
  benchmark::Shutdown();
  com::FreeUnusedLibraries();
  return 0;
}
