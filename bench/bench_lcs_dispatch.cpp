// Reading one integer property of a store holding 10,000 properties, three ways in one run:
// through IDispatch by DISPID, through the ILcs operation table, and directly on the tree. The store
// object comes from the QORLcs library through the registry, as any host gets it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "config_store/ILcs.h"
#include "config_store/LayeredConfigStore.h"
#include "platform/com/Runtime.h"

using namespace qor;
using namespace qor::automation;

namespace {

// The store holds 10,000 integer properties, Value0 to Value9999, each with its own index as
// value, so the property read everywhere below, Value5000, must read back 5000; each benchmark
// checks that after its loop.
constexpr int kProperties = 10000;
const std::string kPath = "Settings";
const std::string kName = "Value5000";

// The store is a function-local static, built once on the first call and then shared by
// BM_Dispatch and BM_OperationTable. If the registry cannot create it, the reason is printed and
// the process exits with 1, since neither benchmark could run.
com::ComPtr<lcs::ILcs>& Store() {
  static com::ComPtr<lcs::ILcs> store = [] {
    com::ComPtr<lcs::ILcs> s;
    std::string reason;
    if (Failed(com::CreateInstance("QorLcs.Lcs.1", com::IID_ILcs, s, &reason))) {
      std::fprintf(stderr, "cannot create the store: %s\n", reason.c_str());
      std::exit(1);
    }
    // Gives it the same contents BM_Direct builds: one section Settings under the root, then every
    // property in it.
    s->put_Name(u"Bench");
    s->AddSection(u"", u"Settings");
    for (int i = 0; i < kProperties; ++i) {
      std::string n = "Value" + std::to_string(i);
      s->AddIntegerProperty(u"Settings", BStr(n.begin(), n.end()), i);
    }
    return s;
  }();
  return store;
}

// The arguments and result are built once outside the loop, so the timing covers only Invoke and
// whatever it does to unpack and repack them. Only the last result is checked.
void BM_Dispatch(benchmark::State& state) {
  lcs::ILcs* store = Store().Get();
  std::vector<Variant> args{Variant(u"Settings"), Variant(u"Value5000")};
  Variant result;
  for (auto _ : state) {
    store->Invoke(lcs::DISPID_IntegerPropertyValue, kPropertyGet, args, &result, nullptr);
    benchmark::DoNotOptimize(result);
  }
  if (result != Variant(int32_t{5000})) state.SkipWithError("wrong value");
}

// Calls the same getter through the interface's operation table, with no Variant packing, to
// separate that cost from the dispatch cost.
void BM_OperationTable(benchmark::State& state) {
  lcs::ILcs* store = Store().Get();
  const BStr path = u"Settings", name = u"Value5000";
  int32_t value = 0;
  for (auto _ : state) {
    store->get_IntegerPropertyValue(path, name, &value);
    benchmark::DoNotOptimize(value);
  }
  if (value != 5000) state.SkipWithError("wrong value");
}

// Builds its own store in-process rather than through the registry, so its time is the lookup
// alone.
void BM_Direct(benchmark::State& state) {
  lcs::CLayeredConfigStore store;
  store.SetName("Bench");
  store.AddSection("", kPath);
  for (int i = 0; i < kProperties; ++i) store.AddIntegerProperty(kPath, "Value" + std::to_string(i), i);
  int32_t value = 0;
  for (auto _ : state) {
    store.GetIntegerPropertyValue(kPath, kName, value);
    benchmark::DoNotOptimize(value);
  }
  if (value != 5000) state.SkipWithError("wrong value");
}

BENCHMARK(BM_Direct);
BENCHMARK(BM_OperationTable);
BENCHMARK(BM_Dispatch);

// Keeps each run's CPU time by full run name, in the run's own unit; no unit is set above, so that
// is nanoseconds.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) ns[run.benchmark_name()] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Must be set before the first Store() call, which happens inside the benchmarks, or creation
  // cannot find the class.
  if (!std::getenv("QOR_REGISTRY")) ::setenv("QOR_REGISTRY", QOR_BUILD_REGISTRY, 1);
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  // When BM_Direct is filtered out this is 0, and every ratio prints as 0.
  double direct = collector.ns["BM_Direct"];
  std::printf("\n%-20s %10s %12s\n", "path", "ns/read", "x direct");
  // name + 3 drops the "BM_" prefix, so "BM_Dispatch" prints as "Dispatch".
  for (const char* name : {"BM_Direct", "BM_OperationTable", "BM_Dispatch"})
    std::printf("%-20s %10.1f %12.2f\n", name + 3, collector.ns[name], direct > 0 ? collector.ns[name] / direct : 0.0);
  benchmark::Shutdown();
  // The static ComPtr would still hold the store here, so it is released before unused libraries
  // are freed.
  Store().Reset();
  com::FreeUnusedLibraries();
  return 0;
}
