// The scheduler's tick and loading, against an anchor in the same run.
//
// Anchor: a loop that only compares 10,000 precomputed due times with "now", the floor of any
// scheduler that looks at every event. Measured: one tick of the schedule with 10,000 events of
// which none is due, and with 100 due (10,000 events every 50 seconds, phases spread over the 50
// seconds, ticked every half second); loading a ConfigXML document of 1,000 and of 10,000 events
// into the control (store, list view and records); SetScheduledEvent at 100 and at 10,000 events,
// and 10,000 calls in a row against loading the same 10,000 events as one document. The summary
// prints the tick as a multiple of the anchor, the loading time per event at both sizes (equal for
// linear loading) and the cost of adding one by one (the same per call at any size).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/com/Runtime.h"
#include "scheduler/CadenceImpl.h"
#include "scheduler/ScheduleCore.h"

using namespace qor;
using namespace qor::scheduler;

namespace {

constexpr int kEvents = 10000;
const platform::LocaleFormats kLocale;
const double kStart = 46091.5;  // 2026-03-10 12:00

struct CountingSink : IScheduleEvents {
  int64_t fired = 0;
  void Fire(const std::string&, const std::string&) override { ++fired; }
};

EventRec Event(int i, int32_t frequency, int32_t period, std::string time) {
  EventRec r;
  r.name = r.caption = "Event" + std::to_string(i);
  r.command = "cmd" + std::to_string(i);
  r.enabled = true;
  r.frequency = frequency;
  r.period = period;
  r.time = std::move(time);
  r.dayOfWeek = 1 + i % 7;
  r.dayOfMonth = 1 + i % 28;
  return r;
}

void BM_AnchorCompare(benchmark::State& state) {
  std::vector<double> due(kEvents);
  for (int i = 0; i < kEvents; ++i) due[i] = kStart + 1 + i / 86400.0;
  int64_t count = 0;
  for (auto _ : state) {
    const double now = kStart;
    for (double d : due)
      if (now >= d) ++count;
    benchmark::DoNotOptimize(count);
  }
  if (count != 0) state.SkipWithError("something was due");
}

void BM_TickNoneDue(benchmark::State& state) {
  ScheduleCore core;
  for (int i = 0; i < kEvents; ++i) {
    static const int32_t kinds[] = {kEverySecond, kEveryMinute, kEveryHour,
                                    kEveryDay,    kEveryWeek,   kEveryMonth};
    const int32_t f = kinds[i % 6];
    core.Build(Event(i, f, 60,
                     f == kEveryMinute ? "30"
                     : f == kEveryHour ? "20"
                                       : "23:59:59"),
               {kStart + 10.0 / 86400, 3600}, kLocale);
  }
  CountingSink sink;
  for (auto _ : state) core.Tick({kStart, 3600}, sink);
  if (sink.fired != 0) state.SkipWithError("something fired");
}

void BM_TickHundredDue(benchmark::State& state) {
  ScheduleCore core;
  // Every 50 seconds, loaded 5 ms apart: a tick every 500 ms finds 100 of them due.
  for (int i = 0; i < kEvents; ++i)
    core.Build(Event(i, kEverySecond, 50, ""), {kStart + i * 0.005 / 86400, 3600}, kLocale);
  CountingSink sink;
  double now = kStart + 50.0 / 86400;  // one full round after loading: the steady state
  core.Tick({now, 3600}, sink);
  sink.fired = 0;
  int64_t ticks = 0;
  for (auto _ : state) {
    now += 0.5 / 86400;
    core.Tick({now, 3600}, sink);
    ++ticks;
  }
  state.counters["fired_per_tick"] = ticks ? static_cast<double>(sink.fired) / ticks : 0;
}

std::string Document(int events) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n<LCS name=\"Cadence3\">\r\n"
      "<LCS name=\"Events\">\r\n";
  static const int kinds[] = {kEverySecond, kEveryMinute, kEveryHour, kEveryDay,
                              kEveryWeek,   kEveryMonth,  kOnce};
  for (int i = 0; i < events; ++i) {
    const int f = kinds[i % 7];
    const std::string n = "Event" + std::to_string(i);
    auto txt = [&](const char* k, const std::string& v) {
      xml += "<NTP_TXT name=\"" + std::string(k) + "\" value=\"" + v + "\"/>";
    };
    auto num = [&](const char* k, int v) {
      xml += "<NTP_INT name=\"" + std::string(k) + "\" value=\"" + std::to_string(v) + "\"/>";
    };
    auto flag = [&](const char* k, bool v) {
      xml += "<NTP_BOOL name=\"" + std::string(k) + "\" value=\"" + (v ? "true" : "false") + "\"/>";
    };
    xml += "<LCS name=\"" + n + "\">";
    txt("Caption", n);
    txt("Command", "cmd " + n);
    num("Frequency", f);
    txt("Time", f == kEveryMinute ? "30" : f == kEveryHour ? "20" : "08:00:00");
    num("Period", 5);
    txt("DayOfWeek", std::to_string(1 + i % 7));
    txt("DayOfMonth", std::to_string(1 + i % 28));
    txt("Day", "24");
    txt("Month", "12");
    txt("Year", "2030");
    num("Order", i);
    flag("Enabled", true);
    flag("ReadOnly", false);
    flag("PeriodConfigOnly", false);
    xml += "</LCS>\r\n";
  }
  return xml + "</LCS>\r\n</LCS>\r\n";
}

void BM_LoadDocument(benchmark::State& state) {
  const int events = static_cast<int>(state.range(0));
  const std::string document = Document(events);
  com::ComPtr<TCadence3X> control(new TCadence3X);
  control->SetLocaleFormats(kLocale);
  for (auto _ : state) control->SetConfigXML(document);
  if (control->Schedule().Count() != static_cast<std::size_t>(events))
    state.SkipWithError("not all scheduled");
}

// The arguments of SetScheduledEvent for the same event Document() holds.
bool AddEvent(TCadence3X& control, int i) {
  static const int kinds[] = {kEverySecond, kEveryMinute, kEveryHour, kEveryDay,
                              kEveryWeek,   kEveryMonth,  kOnce};
  const int f = kinds[i % 7];
  const std::string n = "Event" + std::to_string(i);
  const std::string date = f == kEveryWeek    ? std::to_string(1 + i % 7)
                           : f == kEveryMonth ? std::to_string(1 + i % 28)
                           : f == kOnce       ? "24/12/2030"
                                              : "";
  const std::string time = f == kEveryMinute ? "30" : f == kEveryHour ? "20" : "08:00:00";
  return control.SetScheduledEvent(n, "cmd " + n, f, date, time, 5, true);
}

// 100 SetScheduledEvent calls on a control that already holds `range(0)` events (loaded as one
// document, not timed): the cost of one call at that size.
void BM_AddAt(benchmark::State& state) {
  const int events = static_cast<int>(state.range(0));
  const std::string document = Document(events);
  com::ComPtr<TCadence3X> control(new TCadence3X);
  control->SetLocaleFormats(kLocale);
  for (auto _ : state) {
    state.PauseTiming();
    control->SetConfigXML(document);
    state.ResumeTiming();
    for (int i = events; i < events + 100; ++i)
      if (!AddEvent(*control.Get(), i)) state.SkipWithError("not added");
  }
  state.SetItemsProcessed(state.iterations() * 100);
}

// 10,000 SetScheduledEvent calls in a row on an empty control: against loading the same events as
// one document.
void BM_AddAll(benchmark::State& state) {
  const int events = static_cast<int>(state.range(0));
  com::ComPtr<TCadence3X> control(new TCadence3X);
  control->SetLocaleFormats(kLocale);
  for (auto _ : state) {
    state.PauseTiming();
    control->SetConfigXML("");
    state.ResumeTiming();
    for (int i = 0; i < events; ++i)
      if (!AddEvent(*control.Get(), i)) state.SkipWithError("not added");
  }
  if (control->Schedule().Count() != static_cast<std::size_t>(events)) state.SkipWithError("not all scheduled");
}

BENCHMARK(BM_AnchorCompare);
BENCHMARK(BM_TickNoneDue);
BENCHMARK(BM_TickHundredDue);
BENCHMARK(BM_LoadDocument)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddAt)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AddAll)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      ns[run.benchmark_name()] =
          run.GetAdjustedCPUTime() * (run.time_unit == benchmark::kMillisecond ? 1e6 : 1);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QOR_REGISTRY")) ::setenv("QOR_REGISTRY", QOR_BUILD_REGISTRY, 1);
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  const double anchor = collector.ns["BM_AnchorCompare"];
  std::printf("\n%-24s %14s %12s\n", "tick", "ns", "x anchor");
  for (const char* name : {"BM_AnchorCompare", "BM_TickNoneDue", "BM_TickHundredDue"})
    std::printf("%-24s %14.0f %12.2f\n", name + 3, collector.ns[name],
                anchor > 0 ? collector.ns[name] / anchor : 0.0);
  const double small = collector.ns["BM_LoadDocument/1000"] / 1000,
               large = collector.ns["BM_LoadDocument/10000"] / 10000;
  std::printf("\n%-24s %14s %12s\n", "loading", "us per event", "");
  std::printf("%-24s %14.2f\n%-24s %14.2f\n%-24s %14.2f\n", "1,000 events", small / 1000, "10,000 events",
              large / 1000, "10k / 1k per event", small > 0 ? large / small : 0.0);
  const double at100 = collector.ns["BM_AddAt/100/iterations:3"] / 100,
               at10k = collector.ns["BM_AddAt/10000/iterations:3"] / 100;
  const double all = collector.ns["BM_AddAll/10000/iterations:1"],
               load = collector.ns["BM_LoadDocument/10000"];
  std::printf("\n%-32s %14s\n", "SetScheduledEvent", "us per call");
  std::printf("%-32s %14.1f\n%-32s %14.1f\n%-32s %14.2f   (goal <= 2)\n", "at 100 events", at100 / 1000,
              "at 10,000 events", at10k / 1000, "10,000 / 100", at100 > 0 ? at10k / at100 : 0.0);
  std::printf("%-32s %14.0f ms\n%-32s %14.0f ms\n%-32s %14.2f   (goal <= 3)\n", "10,000 calls in a row", all / 1e6,
              "one document of 10,000", load / 1e6, "calls / document", load > 0 ? all / load : 0.0);
  benchmark::Shutdown();
  com::FreeUnusedLibraries();
  return 0;
}
