// The routing table: (key, destination) rows in the order a person put them. A key is one
// name=value pair exactly as received; keys compare exactly (letter case matters, as the command
// text carries it) and the first row with a key wins. A destination is a station in the
// messenger's computer:port form; a row whose destination does not parse is kept and shown but
// never used for routing.
//
// In the settings file, under the control's section, in the array form Qt's ini files use:
//   Routes\size=2, Routes\1\Key=cam=1, Routes\1\Destination=127.0.0.1:7801, ...
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "router/hosted/settings/IniDocument.h"

namespace qor::router {

struct Route {
  std::string key;
  std::string destination;
  bool operator==(const Route&) const = default;
};

bool IsUsableDestination(std::string_view destination);
// Why a row cannot be saved; empty when it can.
std::string RouteProblem(const Route& route);

class RouteTable {
 public:
  // Rows beyond this many in a file are not read (a hand-edited size must not make us loop).
  static constexpr std::size_t kMaxRows = 100000;

  RouteTable() = default;
  explicit RouteTable(std::vector<Route> rows) { SetRows(std::move(rows)); }

  // The rows of `section`, ordered by their number; rows without a key are skipped.
  static RouteTable FromIni(const IniDocument& doc, std::string_view section);
  // Replaces the section's Routes\ keys with this table.
  void ToIni(IniDocument& doc, std::string_view section) const;

  const std::vector<Route>& Rows() const { return rows_; }
  void SetRows(std::vector<Route> rows);
  bool AllUsable() const;

  std::optional<std::string> Lookup(std::string_view key) const;

 private:
  std::vector<Route> rows_;
  std::unordered_map<std::string, std::size_t> first_;  // key → first usable row
};

}  // namespace qor::router
