// Throughput of the LCS XML reader and writer over four document shapes, each at two sizes, against
// an anchor run in the same process: pugixml parsing the same document and walking it into a store
// with the Add operations. The summary at the end gives MB/s, the ratio to the anchor, and how
// throughput holds when the document grows four times (1.0 = linear).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <pugixml.hpp>
#include <string>

#include "config_store/LayeredConfigStore.h"
#include "config_store/LcsXmlCodec.h"

using namespace qor::lcs;

namespace {

// These values are the first benchmark argument and index kShapeNames, so their order must match
// that array.
enum Shape { kFlat, kWide, kDeep, kPropsAtStart };
const char* kShapeNames[] = {"flat 100k properties", "10k sibling sections", "1k nesting levels",
                             "properties only at start"};

// Cycles through the five property kinds by i % 5, so any five consecutive i give one of each. For
// example, i = 7 gives 7 % 5 = 2, a boolean "Bool7" with value 7 & 1, true. The text holds <, >
// and &, so the writer must escape them. The binary value is 20 + i % 40 bytes (20 to 59), each
// byte being i.
void AddMixed(CLayeredConfigStore& s, const std::string& path, int i) {
  std::string n = std::to_string(i);
  switch (i % 5) {
    case 0: s.AddIntegerProperty(path, "Int" + n, i * 7); break;
    case 1: s.AddTextProperty(path, "Text" + n, "value <" + n + "> & more"); break;
    case 2: s.AddBooleanProperty(path, "Bool" + n, i & 1); break;
    case 3: s.AddFloatingPointProperty(path, "Fp" + n, i * 0.25); break;
    default: s.AddBinaryProperty(path, "Bin" + n, std::string(20 + i % 40, static_cast<char>(i))); break;
  }
}

// Sizes grow linearly with scale. Flat puts 100,000 × scale properties in one section. Wide makes
// 10,000 × scale sections with two properties each, i and i + 1, so they are of different kinds.
// Deep nests 1,000 × scale sections with one property each. The last shape adds 1,000 × scale
// properties and then 20,000 × scale empty sections.
std::string MakeDocument(Shape shape, int scale) {
  CLayeredConfigStore s;
  s.SetName("Bench");
  switch (shape) {
    case kFlat:
      s.AddSection("", "Flat");
      for (int i = 0; i < 100000 * scale; ++i) AddMixed(s, "Flat", i);
      break;
    case kWide:
      for (int i = 0; i < 10000 * scale; ++i) {
        std::string name = "Section" + std::to_string(i);
        s.AddSection("", name);
        AddMixed(s, name, i);
        AddMixed(s, name, i + 1);
      }
      break;
    case kDeep: {
      std::string path;
      for (int i = 0; i < 1000 * scale; ++i) {
        s.AddSection(path, "L");
        // Each section is added under the one before. At i = 0, L goes under the root and path
        // becomes "L". At i = 1, L goes under "L" and path becomes "L.L".
        path += path.empty() ? "L" : ".L";
        AddMixed(s, path, i);
      }
      break;
    }
    case kPropsAtStart:
      s.AddSection("", "Head");
      for (int i = 0; i < 1000 * scale; ++i) AddMixed(s, "Head", i);
      for (int i = 0; i < 20000 * scale; ++i) s.AddSection("", "Empty" + std::to_string(i));
      break;
  }
  // Indentation would make the deep document mostly blanks (it grows with the square of the depth),
  // so that one is written compact.
  std::string doc;
  // The first argument chooses indented output.
  s.GetLcsXml(shape != kDeep, doc);
  return doc;
}

// Each (shape, scale) document is built once, on first request, and shared by all three
// benchmarks. The returned reference stays valid because inserting into a std::map never moves
// existing entries.
const std::string& Document(Shape shape, int scale) {
  static std::map<std::pair<int, int>, std::string> cache;
  auto key = std::make_pair(static_cast<int>(shape), scale);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, MakeDocument(shape, scale)).first;
  return it->second;
}

// A fresh store each iteration, so the time covers building the whole tree from the text. On a
// parse failure the store's own error text is reported.
void BM_Read(benchmark::State& state) {
  const std::string& doc = Document(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    CLayeredConfigStore s;
    if (!s.SetLcsXml(doc)) state.SkipWithError(s.LastErrorInfo().c_str());
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// Reads once outside the loop, so only serialization is timed. Bytes are counted on the output,
// written in the same form as the input.
void BM_Write(benchmark::State& state) {
  const std::string& doc = Document(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
  CLayeredConfigStore s;
  s.SetLcsXml(doc);
  std::string out;
  bool formatted = static_cast<Shape>(state.range(0)) != kDeep;  // the form the document came in
  for (auto _ : state) {
    s.GetLcsXml(formatted, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

// The anchor: a real XML parser, then the store's own Add operations for every element.
void Walk(CLayeredConfigStore& s, pugi::xml_node node, std::string& path) {
  // LCS elements are sections. For each, the shared path buffer gets "." plus the name (no dot at
  // the root), the walk recurses, and the buffer is cut back to its old length. Every other
  // element is read as a property by its element name. Names it does not know are skipped.
  for (pugi::xml_node child : node.children()) {
    std::string_view kind = child.name();
    const char* name = child.attribute("name").value();
    if (kind == "LCS") {
      s.AddSection(path, name);
      std::size_t before = path.size();
      if (!path.empty()) path += '.';
      path += name;
      Walk(s, child, path);
      path.resize(before);
      continue;
    }
    const char* value = child.attribute("value").value();
    if (kind == "NTP_INT") s.AddIntegerProperty(path, name, LeadingInt32(value));
    else if (kind == "NTP_TXT") s.AddTextProperty(path, name, value);
    else if (kind == "NTP_BOOL") s.AddBooleanProperty(path, name, std::string_view(value) == "true");
    else if (kind == "NTP_FP") s.AddFloatingPointProperty(path, name, LeadingDouble(value));
    else if (kind == "NTP_BIN") s.AddBinaryProperty(path, name, DecodeBase64(value));
  }
}

// Times parsing plus the walk. The root element's name attribute becomes the store's name, and its
// children are walked from an empty path.
void BM_PugiAnchor(benchmark::State& state) {
  const std::string& doc = Document(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    pugi::xml_document xml;
    pugi::xml_parse_result r = xml.load_buffer(doc.data(), doc.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r) state.SkipWithError(r.description());
    CLayeredConfigStore s;
    pugi::xml_node root = xml.document_element();
    s.SetName(root.attribute("name").value());
    std::string path;
    Walk(s, root, path);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// Four shapes times scales 1 and 4 gives eight runs per benchmark, named with a "/shape/scale"
// suffix, e.g. BM_Read/2/4.
void Shapes(benchmark::internal::Benchmark* b) {
  for (int shape = kFlat; shape <= kPropsAtStart; ++shape)
    for (int scale : {1, 4}) b->Args({shape, scale});
  b->Unit(benchmark::kMillisecond)->MinTime(0.3);
}

BENCHMARK(BM_Read)->Apply(Shapes);
BENCHMARK(BM_PugiAnchor)->Apply(Shapes);
BENCHMARK(BM_Write)->Apply(Shapes);

// Keeps each run's throughput for the summary.
class Collector : public benchmark::ConsoleReporter {
 public:
  // Keyed by full run name. Dividing by 1e6 gives decimal megabytes per second.
  std::map<std::string, double> mbPerSecond;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) mbPerSecond[run.benchmark_name()] = it->second.value / 1e6;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  // Matches by prefix because run names carry more suffixes, such as the minimum time. A run that
  // did not happen reads as 0.
  auto get = [&](const char* bm, int shape, int scale) {
    std::string key = std::string(bm) + "/" + std::to_string(shape) + "/" + std::to_string(scale);
    for (auto& [name, v] : collector.mbPerSecond)
      if (name.rfind(key, 0) == 0) return v;
    return 0.0;
  };
  std::printf("\n%-26s %5s %10s %10s %8s %10s\n", "shape", "size", "read MB/s", "anchor", "ratio", "write MB/s");
  for (int shape = kFlat; shape <= kPropsAtStart; ++shape) {
    for (int scale : {1, 4}) {
      double read = get("BM_Read", shape, scale), anchor = get("BM_PugiAnchor", shape, scale);
      std::printf("%-26s %4dx %10.1f %10.1f %8.2f %10.1f\n", kShapeNames[shape], scale, read, anchor,
                  anchor > 0 ? read / anchor : 0.0, get("BM_Write", shape, scale));
    }
    // For example, r1 = 200 and r4 = 100 print 0.50: four times the bytes at half the rate, so
    // eight times the time. Printed only when both scale-1 runs were measured.
    double r1 = get("BM_Read", shape, 1), r4 = get("BM_Read", shape, 4);
    double w1 = get("BM_Write", shape, 1), w4 = get("BM_Write", shape, 4);
    if (r1 > 0 && w1 > 0)
      std::printf("%-26s  4x/1x throughput: read %.2f, write %.2f\n", "", r4 / r1, w4 / w1);
  }
  benchmark::Shutdown();
  return 0;
}
