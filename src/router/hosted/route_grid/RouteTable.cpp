/*
 * Decides whether a route row is usable, and converts a RouteTable to and from its ini entries. A
 * row is usable when its key is non-empty and holds '=', and its destination both parses and is
 * already in normalised form. FromIni collects numbered entries in number order. ToIni rewrites
 * them numbered from 1. SetRows rebuilds the first_ index that Lookup answers from.
 */
#include "router/hosted/route_grid/RouteTable.h"

#include <charconv>
#include <map>

#include "messenger/Address.h"

namespace qor::router {

namespace {
constexpr std::string_view kPrefix = "Routes\\";
}

bool IsUsableDestination(std::string_view destination) {
  std::string computer;
  uint16_t port = 0;
  // Any spelling that NormalizeComputerAndPort would rewrite is refused, so every stored
  // destination is already in its normal form.
  return messenger::ParseComputerAndPort(destination, computer, port) &&
         messenger::NormalizeComputerAndPort(destination) == destination;
}

std::string RouteProblem(const Route& route) {
  if (route.key.empty()) return "the key is empty";
  // Only the presence of '=' is checked: "a=" passes, "a" does not.
  if (route.key.find('=') == std::string::npos) return "the key is not a name=value pair";
  if (!IsUsableDestination(route.destination)) return "the destination is not computer:port";
  return {};
}

RouteTable RouteTable::FromIni(const IniDocument& doc, std::string_view section) {
  std::map<std::size_t, Route> numbered;
  for (const auto& [key, value] : doc.Entries(section)) {
    std::string_view k = key;
    if (!k.starts_with(kPrefix)) continue;
    k.remove_prefix(kPrefix.size());
    std::size_t number = 0;
    auto [end, ec] = std::from_chars(k.data(), k.data() + k.size(), number);
    // Example: "Routes\12\Key" gives number 12 and field "Key". "Routes\size" fails to parse and
    // is skipped, as are numbers 0, numbers above kMaxRows, and a number not followed by a
    // backslash.
    if (ec != std::errc() || number == 0 || number > kMaxRows || end == k.data() + k.size() || *end != '\\') continue;
    std::string_view field(end + 1, static_cast<std::size_t>(k.data() + k.size() - end - 1));
    if (field == "Key") numbered[number].key = value;
    if (field == "Destination") numbered[number].destination = value;
  }
  std::vector<Route> rows;
  // The map orders rows by number, so gaps close up: rows 1, 3 and 7 become rows 1 to 3. A row
  // with a key but no destination is kept, with an empty destination.
  for (auto& [number, route] : numbered)
    if (!route.key.empty()) rows.push_back(std::move(route));
  return RouteTable(std::move(rows));
}

void RouteTable::ToIni(IniDocument& doc, std::string_view section) const {
  doc.RemoveKeys(section, kPrefix);
  std::string prefix(kPrefix);
  doc.Set(section, prefix + "size", std::to_string(rows_.size()));
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    std::string n = prefix + std::to_string(i + 1) + "\\";
    doc.Set(section, n + "Key", rows_[i].key);
    doc.Set(section, n + "Destination", rows_[i].destination);
  }
}

void RouteTable::SetRows(std::vector<Route> rows) {
  rows_ = std::move(rows);
  first_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (IsUsableDestination(rows_[i].destination)) first_.emplace(rows_[i].key, i);
}

bool RouteTable::AllUsable() const {
  for (const Route& r : rows_)
    if (!RouteProblem(r).empty()) return false;
  return true;
}

std::optional<std::string> RouteTable::Lookup(std::string_view key) const {
  // A std::string is built from the key for the find.
  auto it = first_.find(std::string(key));
  if (it == first_.end()) return std::nullopt;
  return rows_[it->second].destination;
}

}  // namespace qor::router
