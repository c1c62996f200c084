// Receive-and-parse throughput of the serial protocol core, as a ratio to the fastest common serial
// line (921,600 baud, 92,160 bytes/s), with a host that only counts events. Heap allocations are
// counted too: the receiver must not allocate per character.
// Replacing the global allocator to count allocations looks like a mismatch to GCC; it is not.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include "serial_link/SerialLinkCore.h"

using namespace qor::serial;

// Read just before and just after the timed loop of each run, so the difference counts only the
// allocations made while parsing.
static std::atomic<std::size_t> gAllocations{0};

// Every allocation in the process passes through here and is counted. A zero size is asked of
// malloc as one byte so that each call still returns its own pointer, and a failed malloc throws
// as the standard operator new does.
void* operator new(std::size_t n) {
  ++gAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both forms of delete go to free, matching the malloc above, so a sized delete never reaches the
// library's own deallocator.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// 921,600 baud at 10 bits a byte (start, 8 data, stop) gives 92,160 bytes a second.
constexpr double kLineBytesPerSecond = 92160.0;

// One object plays the port, event sink, log pane and timer for the core. The port is always open
// and every write succeeds, so only receiving is measured. Each parse event bumps `events`, which
// DoNotOptimize keeps alive.
struct CountingHost : ILinkPort, ILinkEvents, ILogPane, ITimeoutTimer {
  std::size_t events = 0;
  bool timer = false;
  bool IsOpen() const override { return true; }
  int PortNumber() const override { return 1; }
  WriteResult Write(std::string_view, std::string&) override { return WriteResult::Ok; }
  void Reopen() override {}
  bool HostConnected() const override { return true; }
  void OnPacketStart() override { ++events; }
  void OnCommand(std::string_view) override { ++events; }
  void OnValue(std::string_view, std::string_view) override { ++events; }
  void OnPacketEnd() override { ++events; }
  void OnError(LinkError, std::string_view) override { ++events; }
  void OnConfigureChange() override {}
  void Add(qor::support::TEventLevel, std::string_view, std::string_view) override {}
  void SetInterval(int32_t) override {}
  void Enable() override { timer = true; }
  void Disable() override { timer = false; }
  bool IsEnabled() const override { return timer; }
};

// A stream of typical frames: a command word and two to four name=value pairs.
std::string Stream(int protocol) {
  // The last body holds the separator inside quotes.
  const char* bodies[] = {"Cmd;cam=1", "SetSpeed;axis=2;rpm=1500", "Move;x=12.5;y=-3;z=0",
                          "Status;line=4;state=run;count=1234;err=0", "Tag;name=\"Oven;2\";temp=180"};
  const ProtocolRow& row = ProtocolFor(protocol);
  std::string stream;
  // 400 frames, so each of the five bodies appears 80 times. With a checksum, its digits go on as
  // one more separated field before the end marker.
  for (int i = 0; i < 400; ++i) {
    std::string body = bodies[i % 5];
    if (row.checksum) body += ";" + ChecksumDigits(ByteSum(body));
    stream.append(row.start).append(body).append(row.end);
  }
  return stream;
}

std::map<std::string, double> gRatio;
std::map<std::string, double> gAllocPerFrame;

void BM_Receive(benchmark::State& state) {
  int protocol = static_cast<int>(state.range(0));
  std::size_t notification = static_cast<std::size_t>(state.range(1));
  std::string stream = Stream(protocol);
  CountingHost host;
  SerialLinkCore core(host, host, host, host);
  core.SetSeparator(';');
  core.SetProtocol(protocol);
  // One whole pass before counting lets the core's buffers grow to their working size, so that
  // first growth is not charged to the frames.
  core.ReceiveCharacters(stream);  // warm the buffers
  std::size_t allocationsBefore = gAllocations.load();
  for (auto _ : state) {
    // The stream is fed in slices of `notification` bytes, as a driver would deliver them. With
    // 16, one frame takes several calls. The last slice may be shorter, because substr stops at
    // the end.
    for (std::size_t at = 0; at < stream.size(); at += notification)
      core.ReceiveCharacters(std::string_view(stream).substr(at, notification));
  }
  std::size_t allocations = gAllocations.load() - allocationsBefore;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  // Each iteration receives the 400 frames of Stream().
  double frames = 400.0 * static_cast<double>(state.iterations());
  state.counters["alloc/frame"] = static_cast<double>(allocations) / frames;
  state.counters["alloc/byte"] = static_cast<double>(allocations) / (static_cast<double>(stream.size()) * state.iterations());
  benchmark::DoNotOptimize(host.events);
}

// Four runs: protocols 1 and 2, each fed 16 or 4096 bytes at a time.
BENCHMARK(BM_Receive)
    ->ArgsProduct({{1, 2}, {16, 4096}})
    ->ArgNames({"protocol", "notification"})
    ->MinTime(0.3);

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto bps = run.counters.find("bytes_per_second");
      auto apf = run.counters.find("alloc/frame");
      // Both maps are keyed by the full run name, arguments included, so the summary can print the
      // two values side by side.
      if (bps != run.counters.end()) gRatio[run.benchmark_name()] = bps->second.value;
      if (apf != run.counters.end()) gAllocPerFrame[run.benchmark_name()] = apf->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  std::printf("\n%-52s %10s %14s %12s\n", "run", "MB/s", "x line rate", "alloc/frame");
  // Dividing by the line rate gives how many such lines one core could keep up with; at 9.216 MB/s
  // the ratio is 100.
  for (auto& [name, bps] : gRatio)
    std::printf("%-52s %10.1f %14.0f %12.3f\n", name.c_str(), bps / 1e6, bps / kLineBytesPerSecond,
                gAllocPerFrame[name]);
  benchmark::Shutdown();
  return 0;
}
