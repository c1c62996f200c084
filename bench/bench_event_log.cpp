// Events per second through the event list's add path with the view attached (capacity 250,
// every level shown, bursts of 10,000 events, each burst painted), without and with the log file;
// the anchor, in the same run, appends the same lines with fopen/fputs/fclose per line, the least
// that the log file's open-per-line rule costs.
//
// Both controls' Add with logging on, against the same anchor.
//
// ChronicleNT3X's Add through its dispatch interface with every event forwarded to the system log,
// a datagram socket in the temp folder that a thread drains; the anchor sends the same RFC 5424
// datagrams, formatted beforehand, in a plain loop. Both send without waiting, as the control does,
// and both count what arrived.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "event_log/ChronicleXImpl.h"
#include "event_log/EventLog.h"
#include "event_log/EventLogFile.h"
#include "event_log_classic/ChronicleX.h"
#include "platform/syslog/SystemLog.h"

using namespace qor::eventlog;

namespace {

constexpr int kBurst = 10000;
const double kT0 = *qor::platform::TryEncodeDateTime({2026, 6, 1, 12, 0, 0, 0});

QTemporaryDir* gDir = nullptr;
std::map<std::string, double> gRate;
std::map<std::string, double> gDelivered;  // share of the datagrams that arrived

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

// A control's Add with logging on (its view shown, capacity 250, every level shown): ChronicleX
// writes every event it gets, ChronicleNT3X every event it shows, here the same.
template <class Control>
void ControlAddWithLogging(benchmark::State& state, const char* file) {
  Traffic traffic;
  qor::com::ComPtr<Control> control(new Control);
  QWidget* window = control->Window();
  window->resize(640, 400);
  window->show();
  control->List().SetMaxNoOfEvents(250);
  AllLevels(control->List());
  const std::string log = FilePath(file);
  control->List().SetLogFile(log);
  control->List().SetLogging(true);
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i, ++n) control->Add(traffic.Level(n), traffic.Sender(n), traffic.Text(n));
    QApplication::processEvents();
  }
  if (!control->List().Logging()) state.SkipWithError("the log file could not be written");
  state.SetItemsProcessed(state.iterations() * kBurst);
  std::remove(log.c_str());
}

void BM_ChronicleNT3XAddWithLogging(benchmark::State& state) { ControlAddWithLogging<TChronicleNT3>(state, "nt3.log"); }
void BM_ChronicleXAddWithLogging(benchmark::State& state) { ControlAddWithLogging<TChronicleX>(state, "x.log"); }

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

// The system log's socket, drained by a thread for as long as it lives.
class SyslogDrain {
 public:
  SyslogDrain() : path_(FilePath("syslog.sock")) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
    ::unlink(path_.c_str());
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const int size = 4 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    timeval wait{0, 100000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setenv("QOR_SYSLOG_SOCKET", path_.c_str(), 1);
    reader_ = std::thread([this] {
      char buf[2048];
      while (!stop_)
        if (::recv(fd_, buf, sizeof buf, 0) > 0) ++received_;
    });
  }
  ~SyslogDrain() {
    stop_ = true;
    reader_.join();
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  bool Bound() const { return bound_; }
  const std::string& Path() const { return path_; }
  // Waits until the socket is empty and gives the count so far.
  long Received() {
    long before = -1;
    while (before != received_) {
      before = received_;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return received_;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<long> received_{0};
  std::thread reader_;
};

void BM_NTAddByDispatchForwarding(benchmark::State& state) {
  using namespace qor::automation;
  Traffic traffic;
  SyslogDrain drain;
  if (!drain.Bound()) return state.SkipWithError("no socket");
  qor::com::ComPtr<TChronicleNT3> control(new TChronicleNT3);
  QWidget* window = control->Window();
  window->resize(640, 400);
  window->show();
  control->List().SetMaxNoOfEvents(250);
  AllLevels(control->List());
  control->NT().SetEnableAlarms(true);
  control->NT().SetEnableWarnings(true);
  IDispatch& dispatch = *control.Get();
  std::vector<std::vector<Variant>> calls;
  for (int i = 0; i < 100; ++i)  // every one an alarm or a warning: every Add sends a datagram
    calls.push_back({Variant(int32_t{i % 2 ? -1 : 0}), Variant(qor::platform::FromAnsi(traffic.Sender(i))),
                     Variant(qor::platform::FromAnsi(traffic.Text(i)))});
  Variant result;
  long sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i, ++sent)
      dispatch.Invoke(DISPID_Add, kMethod, calls[static_cast<std::size_t>(i % 100)], &result, nullptr);
    QApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
  gDelivered["BM_NTAddByDispatchForwarding"] = static_cast<double>(drain.Received()) / static_cast<double>(sent);
}

// The same datagrams, formatted beforehand, sent by a plain loop without waiting.
void BM_AnchorRfc5424Datagrams(benchmark::State& state) {
  Traffic traffic;
  SyslogDrain drain;
  if (!drain.Bound()) return state.SkipWithError("no socket");
  const qor::platform::SyslogOrigin origin = qor::platform::SystemLog::Origin();
  const std::string user = qor::platform::SystemLog::ProcessUser();
  std::vector<std::string> messages;
  for (int i = 0; i < 100; ++i) {
    const bool alarm = i % 2;
    messages.push_back(*qor::platform::FormatRfc5424(
        {"ChronicleNTX", alarm ? qor::platform::kSystemLogError : qor::platform::kSystemLogWarning,
         alarm ? 0xE0000003u : 0xA0000002u, 1, user, traffic.Sender(i) + ":" + traffic.Text(i)},
        origin));
  }
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  std::strncpy(to.sun_path, drain.Path().c_str(), sizeof to.sun_path - 1);
  long sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i, ++sent) {
      const std::string& m = messages[static_cast<std::size_t>(i % 100)];
      ::sendto(fd, m.data(), m.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations() * kBurst);
  gDelivered["BM_AnchorRfc5424Datagrams"] = static_cast<double>(drain.Received()) / static_cast<double>(sent);
}

BENCHMARK(BM_AddPathViewAttached)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AddPathWithLogging)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AnchorFopenFputsFclose)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ChronicleNT3XAddWithLogging)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ChronicleXAddWithLogging)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_NTAddByDispatchForwarding)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AnchorRfc5424Datagrams)->Unit(benchmark::kMillisecond)->MinTime(1.0);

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
  // ChronicleNT3X needs the store class: the build's registry unless one is named.
  if (!qEnvironmentVariableIsSet("QOR_REGISTRY")) qputenv("QOR_REGISTRY", QOR_BUILD_REGISTRY);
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
  const double ntLogging = gRate["BM_ChronicleNT3XAddWithLogging"];
  const double xLogging = gRate["BM_ChronicleXAddWithLogging"];
  std::printf("%-56s %12.0f\n", "ChronicleNT3X Add with logging, events/s", ntLogging);
  std::printf("%-56s %12.0f\n", "ChronicleX Add with logging, events/s", xLogging);
  if (ntLogging > 0 && xLogging > 0) {
    std::printf("%-56s %12.2f\n", "ChronicleNT3X time per Add with logging / anchor line", anchor / ntLogging);
    std::printf("%-56s %12.2f\n", "ChronicleX time per Add with logging / anchor line", anchor / xLogging);
  }
  const double forwarding = gRate["BM_NTAddByDispatchForwarding"];
  const double datagrams = gRate["BM_AnchorRfc5424Datagrams"];
  std::printf("%-56s %12.0f  (%.0f%% arrived)\n", "ChronicleNT3X Add by dispatch, forwarded, events/s", forwarding,
              100 * gDelivered["BM_NTAddByDispatchForwarding"]);
  std::printf("%-56s %12.0f  (%.0f%% arrived)\n", "anchor: the same RFC 5424 datagrams, plain loop, /s", datagrams,
              100 * gDelivered["BM_AnchorRfc5424Datagrams"]);
  if (forwarding > 0)
    std::printf("%-56s %12.2f\n", "time per forwarded Add / anchor time per datagram", datagrams / forwarding);
  benchmark::Shutdown();
  return 0;
}
