/*
 * Turns two readings of a relay's settings into event log lines. SettingsSnapshot::Of gathers each
 * section's keys under the root, and the route rows. KeyChanges compares keys by their first
 * occurrence. RouteChanges aligns the two route lists by a longest common subsequence, then pairs
 * the rows left over into moves, destination changes, additions and removals. SettingsChanges puts
 * the key lines before the route lines.
 */
#include "router/SettingsChanges.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

namespace qor::router {

namespace {

// The sections a relay keeps below its root, the routing table's among them.
constexpr const char* kOwnSection = "QorRelay";
// Of compares section names with kRouteSection by text, so that section's rows go to routes and
// never to keys.
constexpr const char* kRouteSection = "RouteGrid";
constexpr const char* kSections[] = {kOwnSection,          "SerialLink", "RouterInNetLink", "RouterOutNetLink",
                                     "CmdInterfaceNetLink", "Metrics",    kRouteSection};

std::string Shown(const std::string* value) {
  if (!value) return "(none)";
  if (value->empty()) return "\"\"";
  return *value;
}

std::string RouteText(const Route& r) { return "route " + r.key + " -> " + r.destination; }

}  // namespace

// Each section is read at root plus "." plus its name, or at its bare name when root is empty. For
// root "A", the key ListenAddress of "A.Metrics" becomes "Metrics.ListenAddress", while QorRelay's
// own keys keep their bare names.
SettingsSnapshot SettingsSnapshot::Of(const IniDocument& document, const std::string& root) {
  SettingsSnapshot s;
  for (const char* name : kSections) {
    const std::string section = root.empty() ? std::string(name) : root + "." + name;
    if (std::string_view(name) == kRouteSection) {
      s.routes = RouteTable::FromIni(document, section).Rows();
      continue;
    }
    const bool own = std::string_view(name) == kOwnSection;
    for (auto& [key, value] : document.Entries(section))
      s.keys.emplace_back(own ? key : std::string(name) + "." + key, value);
  }
  return s;
}

bool IsSecretKey(const std::string& name) {
  // Only the part after the last dot is tested, lowercased: "RouterOutNetLink.TlsKeyPassword"
  // gives "tlskeypassword", which holds "password". A section name alone never makes a key secret.
  std::string lower = name.substr(name.rfind('.') == std::string::npos ? 0 : name.rfind('.') + 1);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"password", "passphrase", "secret"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

std::string KeyChange(const std::string& name, const std::string* before, const std::string* after) {
  // A secret key hides both values, so an added or removed secret also reads only "(changed)".
  if (IsSecretKey(name)) return name + ": (changed)";
  return name + ": " + Shown(before) + " -> " + Shown(after);
}

std::vector<std::string> KeyChanges(const SettingsPairs& before, const SettingsPairs& after) {
  // emplace keeps the first value of a repeated key, so each map points into the vectors at that
  // key's first occurrence. The pointers are valid only while before and after live.
  std::map<std::string, const std::string*> was, is;
  for (const auto& [key, value] : before) was.emplace(key, &value);
  for (const auto& [key, value] : after) is.emplace(key, &value);
  std::vector<std::string> lines;
  // Before {A=1, A=2} and after {A=1} give no line, since only the first A on each side is
  // compared.
  for (const auto& [key, value] : after) {
    if (is[key] != &value) continue;  // a repeated key: the first counts, as when it is read
    auto it = was.find(key);
    if (it == was.end())
      lines.push_back(KeyChange(key, nullptr, &value));
    else if (*it->second != value)
      lines.push_back(KeyChange(key, it->second, &value));
  }
  // Removed keys follow in before's order, each once, by the same first-occurrence rule.
  for (const auto& [key, value] : before)
    if (was[key] == &value && !is.count(key)) lines.push_back(KeyChange(key, &value, nullptr));
  return lines;
}

std::vector<std::string> RouteChanges(const std::vector<Route>& before, const std::vector<Route>& after) {
  // The rows both have in the same order (a longest common subsequence) stayed; of the others, a
  // row whose key is in both went elsewhere or moved, the rest came or went. Tables are a few
  // hundred rows at most; beyond a million row pairs, rows stay only where they stand.
  const std::size_t n = before.size(), m = after.size();
  // Rows match only when both key and destination match.
  auto same = [](const Route& a, const Route& b) { return a.key == b.key && a.destination == b.destination; };
  std::vector<bool> keptBefore(n, false), keptAfter(m, false);
  // The table holds (n+1)(m+1) 32-bit counts, so the cap keeps it to about 4 MB.
  if (n * m <= 1'000'000) {
    // l[i][j] is the length of the longest common subsequence of before from i and after from j,
    // filled from the ends back.
    std::vector<std::vector<uint32_t>> l(n + 1, std::vector<uint32_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
      for (std::size_t j = m; j-- > 0;)
        l[i][j] = same(before[i], after[j]) ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
    // The walk keeps equal rows and otherwise skips the row whose loss costs less; a tie skips the
    // before row. For before [a->X, b->Y] and after [b->Y, a->X], l[1][0] and l[0][1] are both 1,
    // so a->X is skipped and b->Y is kept. a->X is then reported as moved from row 1 to row 2.
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
      if (same(before[i], after[j])) {
        keptBefore[i++] = keptAfter[j++] = true;
      } else if (l[i + 1][j] >= l[i][j + 1]) {
        ++i;
      } else {
        ++j;
      }
    }
  } else {
    // Without the table, a row is kept only when the same row stands at the same index in both
    // lists.
    for (std::size_t i = 0; i < std::min(n, m); ++i) keptBefore[i] = keptAfter[i] = same(before[i], after[i]);
  }
  std::vector<std::string> lines;
  std::vector<bool> paired(n, false);
  for (std::size_t j = 0; j < m; ++j) {
    if (keptAfter[j]) continue;
    const Route& now = after[j];
    // The same row elsewhere first (a move), then the same key (sent elsewhere).
    std::optional<std::size_t> match;
    // Each before row pairs with at most one after row. An exact match is sought first, so a moved
    // row is not taken for a changed destination of another row with the same key.
    for (std::size_t i = 0; i < n && !match; ++i)
      if (!keptBefore[i] && !paired[i] && same(before[i], now)) match = i;
    for (std::size_t i = 0; i < n && !match; ++i)
      if (!keptBefore[i] && !paired[i] && before[i].key == now.key) match = i;
    if (!match) {
      lines.push_back(RouteText(now) + " added");
      continue;
    }
    paired[*match] = true;
    const Route& was = before[*match];
    // The same destination means the pairing was a move. Otherwise the key was sent elsewhere, and
    // the line names the after row.
    if (was.destination == now.destination)
      lines.push_back(RouteText(now) + " moved from row " + std::to_string(*match + 1) + " to row " +
                      std::to_string(j + 1));
    else
      lines.push_back("RouteGrid row " + std::to_string(j + 1) + " " + now.key + ": " + was.destination + " -> " +
                      now.destination);
  }
  // Before rows that were neither kept nor paired were removed.
  for (std::size_t i = 0; i < n; ++i)
    if (!keptBefore[i] && !paired[i]) lines.push_back(RouteText(before[i]) + " removed");
  return lines;
}

std::vector<std::string> SettingsChanges(const SettingsSnapshot& before, const SettingsSnapshot& after) {
  std::vector<std::string> lines = KeyChanges(before.keys, after.keys);
  // Route lines always follow key lines.
  for (std::string& line : RouteChanges(before.routes, after.routes)) lines.push_back(std::move(line));
  return lines;
}

}  // namespace qor::router
