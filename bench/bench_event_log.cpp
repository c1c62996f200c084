// Events per second through the event list's add path with the view attached (capacity 250,
// every level shown, bursts of 10,000 events, each burst painted), without and with the log file;
// the anchor, in the same run, appends the same lines with fopen/fputs/fclose per line, the least
// that the log file's open-per-line rule costs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "event_log/EventLog.h"
#include "event_log/EventLogFile.h"

using namespace qor::eventlog;

namespace {

constexpr int kBurst = 10000;
const double kT0 = *qor::platform::TryEncodeDateTime({2026, 6, 1, 12, 0, 0, 0});

QTemporaryDir* gDir = nullptr;
std::map<std::string, double> gRate;

std::string FilePath(const char* name) { return gDir->path().toStdString() + "/" + name; }

// Typical traffic: a few senders, short descriptions, mostly information.
struct Traffic {
  std::vector<std::string> senders{"<- RS-232", "-> pc2:5001", "Postrider", "SerialLink3", "Error"};
  std::vector<std::string> texts{"Cmd;cam=1", "destination=pc2:5001:Cmd;cam=1", "Packet start", "Port not open, port 3"};
  int Level(int i) const { return i % 50 == 0 ? -1 : i % 10 == 0 ? 0 : 1; }
  const std::string& Sender(int i) const { return senders[static_cast<std::size_t>(i) % senders.size()]; }
  const std::string& Text(int i) const { return texts[static_cast<std::size_t>(i) % texts.size()]; }
};

void AllLevels(TEventListView& frame) {
  std::vector<qor::automation::Variant> all;
  for (int32_t l : {-1, 0, 1, 2, 3}) all.emplace_back(l);
  frame.SetFilterLevel(qor::automation::Variant(qor::automation::SafeArray::Of(qor::automation::VT_I4, all)));
}

void AddPath(benchmark::State& state, bool logging) {
  Traffic traffic;
  TEventListView frame;
  frame.resize(640, 400);
  frame.show();
  frame.SetMaxNoOfEvents(250);
  AllLevels(frame);
  const std::string log = FilePath(logging ? "with-logging.log" : "unused.log");
  frame.SetLogFile(log);
  frame.SetLogging(logging);
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i, ++n)
      frame.AddEvent(traffic.Level(n), traffic.Sender(n), traffic.Text(n), kT0 + n / 86400000.0);
    QApplication::processEvents();  // the burst is painted
  }
  if (logging && !frame.Logging()) state.SkipWithError("the log file could not be written");
  state.SetItemsProcessed(state.iterations() * kBurst);
  std::remove(log.c_str());
}

void BM_AddPathViewAttached(benchmark::State& state) { AddPath(state, false); }
void BM_AddPathWithLogging(benchmark::State& state) { AddPath(state, true); }

// The same lines, formatted beforehand, appended with the C library's open-append-close.
void BM_AnchorFopenFputsFclose(benchmark::State& state) {
  Traffic traffic;
  std::vector<std::string> lines;
  for (int i = 0; i < kBurst; ++i)
    lines.push_back(FormatLogLine(TEventRec{traffic.Level(i), kT0 + i / 86400000.0, traffic.Sender(i), traffic.Text(i)}, {}));
  const std::string log = FilePath("anchor.log");
  for (auto _ : state) {
    for (const std::string& line : lines) {
      FILE* f = std::fopen(log.c_str(), "ab");
      if (!f) {
        state.SkipWithError("fopen failed");
        return;
      }
      std::fputs(line.c_str(), f);
      std::fclose(f);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
  std::remove(log.c_str());
}

BENCHMARK(BM_AddPathViewAttached)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AddPathWithLogging)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AnchorFopenFputsFclose)->Unit(benchmark::kMillisecond)->MinTime(1.0);

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto ips = run.counters.find("items_per_second");
      if (ips == run.counters.end()) continue;
      const std::string name = run.benchmark_name();
      gRate[name.substr(0, name.find('/'))] = ips->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The files go where the build is run, on the machine's own disk, not on a memory file system.
  QTemporaryDir dir(QDir::currentPath() + "/bench_event_log-XXXXXX");
  gDir = &dir;
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  const double view = gRate["BM_AddPathViewAttached"];
  const double logging = gRate["BM_AddPathWithLogging"];
  const double anchor = gRate["BM_AnchorFopenFputsFclose"];
  std::printf("\n%-56s %12.0f  (goal: at least 100,000)\n", "add path, view attached, no logging, events/s", view);
  std::printf("%-56s %12.0f\n", "add path with logging, events/s", logging);
  std::printf("%-56s %12.0f\n", "anchor: fopen/fputs/fclose per line, lines/s", anchor);
  if (logging > 0)
    std::printf("%-56s %12.2f  (goal: at most 1.5)\n", "time per event with logging / anchor time per line", anchor / logging);
  benchmark::Shutdown();
  return 0;
}
