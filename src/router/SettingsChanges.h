// What changed between two readings of a relay's settings, one line each, for the event log: a key
// from one value to another, a route added, removed, moved or sent elsewhere. Pure functions over the
// file's 8-bit texts; the relay adds which way the change came.
//
// A key is named as the file writes it below the root: the relay's own keys by their name
// ("ActivateTCPIPOut"), the others with their section ("RouterOutNetLink.AllowedPeers"). A key that
// holds a secret shows as "(changed)", never its value.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "router/hosted/route_grid/RouteTable.h"
#include "router/hosted/settings/IniDocument.h"

namespace qor::router {

using SettingsPairs = std::vector<std::pair<std::string, std::string>>;

// The relay's settings as the file holds them under a root: its sections' keys (routes apart) and
// the routing table.
struct SettingsSnapshot {
  SettingsPairs keys;  // named as the lines name them, in the file's order
  std::vector<Route> routes;

  static SettingsSnapshot Of(const IniDocument& document, const std::string& root);
  bool operator==(const SettingsSnapshot&) const = default;
};

// Whether a key's value is a secret (a password, a passphrase, a secret): its lines never show it.
bool IsSecretKey(const std::string& name);

// "name: old -> new"; "(none)" for a key that is not there, "" for an empty value.
std::string KeyChange(const std::string& name, const std::string* before, const std::string* after);

// One line per key added, removed or changed, in the order of `after` (then the removed ones).
std::vector<std::string> KeyChanges(const SettingsPairs& before, const SettingsPairs& after);

// One line per route added, removed, moved to another row, or sent elsewhere; rows are 1-based as
// the window shows them.
std::vector<std::string> RouteChanges(const std::vector<Route>& before, const std::vector<Route>& after);

// Both of the above.
std::vector<std::string> SettingsChanges(const SettingsSnapshot& before, const SettingsSnapshot& after);

}  // namespace qor::router
