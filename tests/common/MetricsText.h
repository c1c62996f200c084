// A checker of the Prometheus text exposition format (0.0.4) for the tests, written from the
// format's description: every line a HELP, a TYPE or a sample; names and label names well formed;
// label values escaped; values numbers; a family's HELP and TYPE before its samples and once each;
// counters' samples ending in _total; a histogram's buckets ascending in le, cumulative, ending in
// +Inf, and its _count equal to the +Inf bucket. It also keeps every sample for lookups.
#pragma once

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qor::testing {

// Parses the whole page once, in the constructor, and keeps three results for the accessors: the
// problems found, each sample's value keyed by its series text, and each family's declared type.
// Parse walks the page line by line. HELP and TYPE lines fill the helped set and types_. Sample
// lines are split into name, labels and value and checked against what was declared before them.
// Histogram buckets are gathered per label set and checked only after the last line, against the
// _count recorded for the same set.
class MetricsText {
 public:
  explicit MetricsText(const std::string& page) { Parse(page); }

  const std::vector<std::string>& Problems() const { return problems_; }
  // A sample by its name and labels as written ("qorrelay_messages_sent_total{link=\"out\"}"); NaN
  // when missing.
  double Value(const std::string& series) const {
    // Lookup is by exact text: the other labels in the order written, escapes kept as written, and
    // for a bucket le moved to the end.
    auto it = samples_.find(series);
    return it == samples_.end() ? std::nan("") : it->second;
  }
  bool Has(const std::string& series) const { return samples_.count(series) != 0; }
  const std::map<std::string, double>& Samples() const { return samples_; }
  const std::map<std::string, std::string>& Types() const { return types_; }

 private:
  // Colons pass here and IsName rejects them only in label names; digits are refused only in first
  // place.
  static bool NameChar(char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || (!first && c >= '0' && c <= '9');
  }
  static bool IsName(const std::string& s, bool label = false) {
    if (s.empty()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (!NameChar(s[i], i == 0) || (label && s[i] == ':')) return false;
    return true;
  }
  // The three spellings the format uses are matched first. strtod must then consume the whole
  // text. The empty check is needed because for an empty string end equals the start, so "" would
  // pass. "1x" fails, "1e3" gives 1000.
  static bool IsNumber(const std::string& s, double& v) {
    if (s == "+Inf") return v = INFINITY, true;
    if (s == "-Inf") return v = -INFINITY, true;
    if (s == "NaN") return v = NAN, true;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size();
  }
  void Problem(std::size_t line, const std::string& what) {
    problems_.push_back("line " + std::to_string(line) + ": " + what);
  }
  // The family a sample belongs to: its name less a histogram's suffixes.
  std::string FamilyOf(const std::string& name) const {
    for (const char* suffix : {"_bucket", "_sum", "_count"}) {
      const std::string s = suffix;
      if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
        const std::string base = name.substr(0, name.size() - s.size());
        auto t = types_.find(base);
        if (t != types_.end() && (t->second == "histogram" || t->second == "summary")) return base;
      }
    }
    return name;
  }

  void Parse(const std::string& page) {
    if (page.empty() || page.back() != '\n') problems_.push_back("the page does not end with a line break");
    std::istringstream in(page);
    std::string line;
    std::size_t n = 0;
    std::set<std::string> helped, sampled;
    struct Bucket {
      double le;
      double count;
    };
    std::map<std::string, std::vector<Bucket>> buckets;  // per series without le
    std::map<std::string, double> counts;
    while (std::getline(in, line)) {
      ++n;
      if (line.empty()) continue;
      if (line[0] == '#') {
        std::istringstream w(line.substr(1));
        std::string kind, name, rest;
        w >> kind >> name;
        if (kind != "HELP" && kind != "TYPE") continue;  // a plain comment
        if (!IsName(name)) Problem(n, "bad name in " + kind);
        if (sampled.count(name)) Problem(n, kind + " of " + name + " after its samples");
        if (kind == "HELP") {
          if (!helped.insert(name).second) Problem(n, "second HELP of " + name);
        } else {
          // A TYPE line with no type word leaves rest empty, which is reported as an unknown type;
          // the entry is still stored, so later samples find the family typed.
          w >> rest;
          if (types_.count(name)) Problem(n, "second TYPE of " + name);
          if (rest != "counter" && rest != "gauge" && rest != "histogram" && rest != "summary" && rest != "untyped")
            Problem(n, "unknown type " + rest);
          types_[name] = rest;
        }
        continue;
      }
      // name{label="value",...} value
      std::size_t i = 0;
      while (i < line.size() && NameChar(line[i], i == 0)) ++i;
      const std::string name = line.substr(0, i);
      if (!IsName(name)) {
        Problem(n, "bad sample name");
        continue;
      }
      std::string labels, le;
      if (i < line.size() && line[i] == '{') {
        ++i;
        while (i < line.size() && line[i] != '}') {
          std::size_t j = i;
          while (j < line.size() && NameChar(line[j], j == i)) ++j;
          const std::string label = line.substr(i, j - i);
          if (!IsName(label, true) || j + 1 >= line.size() || line[j] != '=' || line[j + 1] != '"') {
            Problem(n, "bad label");
            break;
          }
          j += 2;
          std::string value;
          bool closed = false;
          for (; j < line.size(); ++j) {
            if (line[j] == '\\') {
              if (j + 1 >= line.size() || (line[j + 1] != '\\' && line[j + 1] != '"' && line[j + 1] != 'n'))
                Problem(n, "bad escape in a label value");
              value += line[++j];
            } else if (line[j] == '"') {
              closed = true;
              break;
            } else {
              value += line[j];
            }
          }
          if (!closed) {
            Problem(n, "unclosed label value");
            break;
          }
          if (label == "le") le = value;
          else labels += (labels.empty() ? "" : ",") + label + "=\"" + line.substr(i + label.size() + 2, j - i - label.size() - 2) + "\"";
          i = j + 1;
          if (i < line.size() && line[i] == ',') ++i;
        }
        if (i >= line.size() || line[i] != '}') {
          Problem(n, "labels not closed");
          continue;
        }
        ++i;
      }
      // A space must follow the name or the labels; an optional timestamp after the value is read
      // into stamp and not checked.
      if (i >= line.size() || line[i] != ' ') {
        Problem(n, "no value");
        continue;
      }
      std::istringstream w(line.substr(i + 1));
      std::string valueText, stamp;
      w >> valueText >> stamp;
      double value = 0;
      if (!IsNumber(valueText, value)) Problem(n, "value is not a number: " + valueText);
      const std::string family = FamilyOf(name);
      // Marking the family rather than the name means a HELP or TYPE of a histogram is flagged
      // after any of its _bucket, _sum or _count lines.
      sampled.insert(family);
      if (!types_.count(family) || !helped.count(family)) Problem(n, name + " has no HELP and TYPE before it");
      if (types_[family] == "counter" && (name.size() < 6 || name.compare(name.size() - 6, 6, "_total") != 0))
        Problem(n, "counter " + name + " does not end in _total");
      const std::string series = name + (labels.empty() ? "" : "{" + labels + "}");
      if (name == family + "_bucket") {
        double bound = 0;
        if (!IsNumber(le, bound)) Problem(n, "bucket without a numeric le");
        // Buckets are grouped by family plus the other labels, as latency{link="out"}, so each
        // label set is checked on its own; repeated buckets are not reported as second samples.
        buckets[family + "{" + labels + "}"].push_back({bound, value});
        samples_[name + "{" + labels + (labels.empty() ? "" : ",") + "le=\"" + le + "\"}"] = value;
        continue;
      }
      if (name == family + "_count" && types_[family] == "histogram") counts[family + "{" + labels + "}"] = value;
      if (!samples_.emplace(series, value).second) Problem(n, "second sample of " + series);
    }
    for (const auto& [series, list] : buckets) {
      for (std::size_t k = 1; k < list.size(); ++k)
        if (list[k].le <= list[k - 1].le || list[k].count < list[k - 1].count)
          problems_.push_back(series + ": buckets not ascending or not cumulative");
      // Buckets 0.1, 1 and +Inf with counts 2, 5 and 7 pass only if the same series has a _count
      // of 7.
      if (list.empty() || !std::isinf(list.back().le)) problems_.push_back(series + ": no +Inf bucket");
      else if (!counts.count(series) || counts[series] != list.back().count)
        problems_.push_back(series + ": _count is not the +Inf bucket");
    }
  }

  std::vector<std::string> problems_;
  std::map<std::string, double> samples_;
  std::map<std::string, std::string> types_;
};

}  // namespace qor::testing
