// Events per second through the event list's add path with the view attached (capacity 250,
// every level shown, bursts of 10,000 events, each burst painted), without and with the log file;
// the anchor, in the same run, appends the same lines with fopen/fputs/fclose per line, the least
// that the log file's open-per-line rule costs.
//
// Both controls' Add with logging on, against the same anchor.
//
// ChronicleNT3X's Add through its dispatch interface with every event forwarded to the system log,
// by each route: the local form on a named datagram socket, RFC 5424 over UDP on loopback, and the
// journal's native protocol on a journal socket of the benchmark's own (in a private mount
// namespace; skipped where none can be had). A thread drains the receiver; each route's anchor
// sends the same datagrams, formatted beforehand, to the same receiver in a plain loop, the way
// that route sends (the local form and UDP without waiting, the journal as its clients write it).
// Both count what arrived.
//
// Reading back from a big log file (1 GiB, or QOR_BENCH_BIG_MB): the newest 250 lines by
// LogFileRead against `tail -n 250` on the same file, and the memory each read and the count take
// above what the process held before.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "event_log/ChronicleNT3.h"
#include "event_log/EventListView.h"
#include "event_log/EventLogFile.h"
#include "event_log_classic/ChronicleX.h"
#include "platform/syslog/SystemLog.h"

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

// A system log receiver, drained by a thread for as long as it lives: a datagram socket at a path,
// or on 127.0.0.1 at an ephemeral port.
class Drain {
 public:
  explicit Drain(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
    ::unlink(path_.c_str());
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    Start();
  }
  Drain() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    Start();
  }
  ~Drain() {
    stop_ = true;
    reader_.join();
    ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  bool Bound() const { return bound_; }
  const std::string& Path() const { return path_; }
  uint16_t Port() const { return port_; }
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
  void Start() {
    const int size = 4 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    timeval wait{0, 100000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    reader_ = std::thread([this] {
      std::vector<char> buf(65536);
      while (!stop_)
        if (::recv(fd_, buf.data(), buf.size(), 0) > 0) ++received_;
    });
  }

  std::string path_;
  uint16_t port_ = 0;
  int fd_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<long> received_{0};
  std::thread reader_;
};

enum class Route { NamedSocket, Udp, Journal };
const char* RouteName(Route r) {
  switch (r) {
    case Route::NamedSocket: return "local form, named socket";
    case Route::Udp: return "RFC 5424, UDP on loopback";
    case Route::Journal: return "journal, native protocol";
  }
  return "?";
}
std::map<Route, double> gForwarded, gAnchor;
std::map<Route, double> gForwardedArrived, gAnchorArrived;
std::string gJournalWhy;  // why the journal route cannot run here; empty when it can

std::unique_ptr<Drain> DrainFor(Route route) {
  switch (route) {
    case Route::NamedSocket: {
      auto d = std::make_unique<Drain>(FilePath("syslog.sock"));
      ::setenv("QOR_SYSLOG_SOCKET", d->Path().c_str(), 1);
      return d;
    }
    case Route::Udp: return std::make_unique<Drain>();
    case Route::Journal: ::unsetenv("QOR_SYSLOG_SOCKET"); return std::make_unique<Drain>(qor::platform::SystemLog::kJournalSocket);
  }
  return nullptr;
}

// The event of call i: every one an alarm or a warning, so every Add sends.
qor::platform::SystemLogEvent EventOf(int i, const Traffic& traffic, const std::string& user) {
  const bool alarm = i % 2;
  return {"ChronicleNTX", alarm ? qor::platform::kSystemLogError : qor::platform::kSystemLogWarning,
          alarm ? 0xE0000003u : 0xA0000002u, 1, user, traffic.Sender(i) + ":" + traffic.Text(i)};
}

void NTAddForwarding(benchmark::State& state, Route route) {
  using namespace qor::automation;
  if (route == Route::Journal && !gJournalWhy.empty()) return state.SkipWithError(gJournalWhy.c_str());
  Traffic traffic;
  const auto drain = DrainFor(route);
  if (!drain->Bound()) return state.SkipWithError("no socket");
  qor::com::ComPtr<TChronicleNT3> control(new TChronicleNT3);
  QWidget* window = control->Window();
  window->resize(640, 400);
  window->show();
  control->List().SetMaxNoOfEvents(250);
  AllLevels(control->List());
  if (route == Route::Udp) control->NT().SetMachineName("127.0.0.1:" + std::to_string(drain->Port()));
  control->NT().SetEnableAlarms(true);
  control->NT().SetEnableWarnings(true);
  IDispatch& dispatch = *control.Get();
  std::vector<std::vector<Variant>> calls;
  for (int i = 0; i < 100; ++i)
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
  gForwardedArrived[route] = static_cast<double>(drain->Received()) / static_cast<double>(sent);
}

// The same datagrams as the route sends, formatted beforehand, sent by a plain loop.
void AnchorDatagrams(benchmark::State& state, Route route) {
  if (route == Route::Journal && !gJournalWhy.empty()) return state.SkipWithError(gJournalWhy.c_str());
  Traffic traffic;
  const auto drain = DrainFor(route);
  if (!drain->Bound()) return state.SkipWithError("no socket");
  qor::platform::SyslogOrigin origin = qor::platform::SystemLog::Origin();
  const std::string user = qor::platform::SystemLog::ProcessUser();
  std::vector<std::string> messages;
  for (int i = 0; i < 100; ++i) {
    const qor::platform::SystemLogEvent e = EventOf(i, traffic, user);
    switch (route) {
      case Route::NamedSocket: messages.push_back(*qor::platform::FormatLocalSyslog(e, origin)); break;
      case Route::Udp: messages.push_back(*qor::platform::FormatRfc5424(e, origin)); break;
      case Route::Journal: {
        std::string m;
        const auto fields = qor::platform::JournalFields(e);
        for (const std::string& field : *fields) m += field + "\n";
        messages.push_back(m);
        break;
      }
    }
  }
  sockaddr_storage to{};
  socklen_t toSize = 0;
  int fd = -1;
  if (route == Route::Udp) {
    auto* in = reinterpret_cast<sockaddr_in*>(&to);
    in->sin_family = AF_INET;
    in->sin_port = htons(drain->Port());
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    toSize = sizeof(sockaddr_in);
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  } else {
    auto* un = reinterpret_cast<sockaddr_un*>(&to);
    un->sun_family = AF_UNIX;
    std::strncpy(un->sun_path, drain->Path().c_str(), sizeof un->sun_path - 1);
    toSize = sizeof(sockaddr_un);
    fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  }
  const int flags = route == Route::Journal ? MSG_NOSIGNAL : MSG_DONTWAIT | MSG_NOSIGNAL;
  long sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i, ++sent) {
      const std::string& m = messages[static_cast<std::size_t>(i % 100)];
      ::sendto(fd, m.data(), m.size(), flags, reinterpret_cast<const sockaddr*>(&to), toSize);
    }
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations() * kBurst);
  gAnchorArrived[route] = static_cast<double>(drain->Received()) / static_cast<double>(sent);
}

void BM_NTForwardNamedSocket(benchmark::State& s) { NTAddForwarding(s, Route::NamedSocket); }
void BM_AnchorNamedSocket(benchmark::State& s) { AnchorDatagrams(s, Route::NamedSocket); }
void BM_NTForwardUdp(benchmark::State& s) { NTAddForwarding(s, Route::Udp); }
void BM_AnchorUdp(benchmark::State& s) { AnchorDatagrams(s, Route::Udp); }
void BM_NTForwardJournal(benchmark::State& s) { NTAddForwarding(s, Route::Journal); }
void BM_AnchorJournal(benchmark::State& s) { AnchorDatagrams(s, Route::Journal); }

// A mount namespace of the benchmark's own (with a user namespace when not root) and a tmpfs over
// /run, so the journal socket can be ours. Must run before any thread starts. Returns why not.
std::string PrivateJournalSocketFolder() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  auto write = [](const char* file, const std::string& text) {
    std::ofstream f(file);
    f << text;
    return static_cast<bool>(f.flush());
  };
  if (uid != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("no user namespace: ") + std::strerror(errno);
    if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return "the user namespace could not be mapped";
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return std::string("no mount namespace: ") + std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", "/run", "tmpfs", 0, "size=1m") != 0 || ::mkdir("/run/systemd", 0755) != 0 ||
      ::mkdir("/run/systemd/journal", 0755) != 0)
    return std::string("no tmpfs over /run: ") + std::strerror(errno);
  return {};
}

// --- reading back from a big file -----------------------------------------------------------

std::string gBig;  // the big file's path
long long gBigBytes = 0;
std::map<std::string, double> gSeconds;  // mean time per iteration
std::map<std::string, long> gPeakKb;     // peak memory above the start of the run

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// Runs `work` and gives the peak memory it took above the memory held before, in KiB.
long PeakAbove(const std::function<void()>& work) {
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // the peak starts again from now
  const long before = StatusKb("VmRSS");
  work();
  return StatusKb("VmHWM") - before;
}

void MakeBigFile() {
  if (!gBig.empty()) return;
  const char* mb = std::getenv("QOR_BENCH_BIG_MB");
  const long long want = (mb ? std::atoll(mb) : 1024) << 20;
  gBig = FilePath("big.log");
  Traffic traffic;
  std::string block;
  for (int i = 0; block.size() < (1 << 20); ++i)
    block += FormatLogLine(TEventRec{traffic.Level(i), kT0 + i / 86400.0, traffic.Sender(i), traffic.Text(i)}, {});
  FILE* f = std::fopen(gBig.c_str(), "wb");
  for (gBigBytes = 0; f && gBigBytes < want; gBigBytes += static_cast<long long>(block.size()))
    std::fwrite(block.data(), 1, block.size(), f);
  if (f) std::fclose(f);
}

void BM_ReadNewest250OfBigFile(benchmark::State& state) {
  MakeBigFile();
  TEventListView frame;
  frame.SetMaxNoOfEvents(250);
  frame.SetLogFile(gBig);
  long peak = 0;
  for (auto _ : state) peak = std::max(peak, PeakAbove([&] { benchmark::DoNotOptimize(frame.LogFileRead(250)); }));
  gPeakKb["read"] = peak;
}

void BM_CountLinesOfBigFile(benchmark::State& state) {
  MakeBigFile();
  TEventListView frame;
  long peak = 0;
  for (auto _ : state) peak = std::max(peak, PeakAbove([&] { benchmark::DoNotOptimize(frame.LogFileNumEvents(gBig)); }));
  gPeakKb["count"] = peak;
}

void BM_AnchorTail250(benchmark::State& state) {
  MakeBigFile();
  for (auto _ : state) {
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::execlp("tail", "tail", "-n", "250", gBig.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("tail failed");
  }
}

BENCHMARK(BM_AddPathViewAttached)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AddPathWithLogging)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AnchorFopenFputsFclose)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ChronicleNT3XAddWithLogging)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ChronicleXAddWithLogging)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_NTForwardNamedSocket)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AnchorNamedSocket)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_NTForwardUdp)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AnchorUdp)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_NTForwardJournal)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AnchorJournal)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadNewest250OfBigFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AnchorTail250)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CountLinesOfBigFile)->Unit(benchmark::kMillisecond)->Iterations(2);

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto ips = run.counters.find("items_per_second");
      if (ips == run.counters.end()) continue;
      const std::string name = run.benchmark_name();
      gRate[name.substr(0, name.find('/'))] = ips->second.value;
    }
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      if (run.iterations > 0) gSeconds[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime() /
                                                                         (run.time_unit == benchmark::kMillisecond ? 1e3 : 1e9);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  gJournalWhy = PrivateJournalSocketFolder();  // before any thread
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
  const std::map<Route, std::pair<const char*, const char*>> routes = {
      {Route::NamedSocket, {"BM_NTForwardNamedSocket", "BM_AnchorNamedSocket"}},
      {Route::Udp, {"BM_NTForwardUdp", "BM_AnchorUdp"}},
      {Route::Journal, {"BM_NTForwardJournal", "BM_AnchorJournal"}}};
  std::printf("\nChronicleNT3X Add by dispatch, every event forwarded, by route (events/s, share arrived):\n");
  for (const auto& [route, names] : routes) {
    const double forwarding = gRate[names.first], datagrams = gRate[names.second];
    if (forwarding <= 0 || datagrams <= 0) {
      std::printf("  %-30s not measured%s%s\n", RouteName(route), gJournalWhy.empty() ? "" : ": ",
                  route == Route::Journal ? gJournalWhy.c_str() : "");
      continue;
    }
    std::printf("  %-30s Add %9.0f (%3.0f%%)  anchor %9.0f (%3.0f%%)  time per Add / per datagram %5.2f  (goal: at most 2)\n",
                RouteName(route), forwarding, 100 * gForwardedArrived[route], datagrams,
                100 * gAnchorArrived[route], datagrams / forwarding);
  }
  const double read = gSeconds["BM_ReadNewest250OfBigFile"], tail = gSeconds["BM_AnchorTail250"];
  if (!gBig.empty()) {
    std::printf("\nReading back from a %lld MiB log file:\n", gBigBytes >> 20);
    std::printf("%-56s %12.3f ms\n", "LogFileRead(250)", read * 1e3);
    std::printf("%-56s %12.3f ms\n", "anchor: tail -n 250 (a process of its own)", tail * 1e3);
    if (tail > 0) std::printf("%-56s %12.2f  (goal: under 10)\n", "LogFileRead(250) time / tail time", read / tail);
    std::printf("%-56s %12ld KiB  (goal: under 10 MiB)\n", "LogFileRead(250) peak memory above the start", gPeakKb["read"]);
    std::printf("%-56s %12.3f s\n", "LogFileNumEvents (reads the whole file)", gSeconds["BM_CountLinesOfBigFile"]);
    std::printf("%-56s %12ld KiB\n", "LogFileNumEvents peak memory above the start", gPeakKb["count"]);
  }
  if (!gBig.empty()) std::remove(gBig.c_str());
  benchmark::Shutdown();
  return 0;
}
