// QorRelay's own settings as a value: what a file's keys read as, and what a save writes back.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "router/RelaySettings.h"
#include "router/SettingsChanges.h"

namespace qor::router {
namespace {

// A settings file as a map of dotted keys; every write is noted.
struct MapStore : ISettingsStore {
  // The file's contents as the reader sees them: dotted keys such as
  // "Plant.QorRelay.ActivateRS232" mapped to their text values, with the root, when there is one,
  // as the first part of each key.
  std::map<std::string, std::string> keys;
  // Each WriteString call appends "key=value" here in call order, so a test can check exactly
  // which keys a save wrote and in what sequence.
  std::vector<std::string> written;
  bool Exists(const std::string& key) override { return keys.count(key) > 0; }
  std::string ReadString(const std::string& key, const std::string& fallback) override {
    auto it = keys.find(key);
    return it == keys.end() ? fallback : it->second;
  }
  bool ReadBool(const std::string& key, bool fallback) override {
    auto it = keys.find(key);
    // Only the exact text "true" reads as true; any other value that is present, such as "True" or
    // "1", reads as false, and only an absent key gives the fallback.
    return it == keys.end() ? fallback : it->second == "true";
  }
  int ReadInteger(const std::string& key, int fallback) override {
    auto it = keys.find(key);
    // std::stoi reads "-5" as -5 without complaint, so range limits are left to RelaySettings; a
    // value that is not a number throws std::invalid_argument.
    return it == keys.end() ? fallback : std::stoi(it->second);
  }
  void WriteString(const std::string& key, const std::string& value) override {
    // Writing also updates the map, so a read or save after this call sees the new value.
    keys[key] = value;
    written.push_back(key + "=" + value);
  }
};

// Across the cases, a true TCP key always gives Tcp. Otherwise the RS-232 key decides: absent or
// "true" gives Serial, and "false" gives None.
TEST(RelaySettings, TheInputIsRs232UnlessTheFileSaysOtherwiseAndTcpWins) {
  const struct {
    const char* rs232;  // nullptr: no key
    const char* tcp;
    Input input;
  } cases[] = {
      {nullptr, nullptr, Input::Serial}, {"true", nullptr, Input::Serial}, {"false", nullptr, Input::None},
      {nullptr, "true", Input::Tcp},     {"true", "true", Input::Tcp},     {"false", "true", Input::Tcp},
      {"false", "false", Input::None},
  };
  for (const auto& c : cases) {
    MapStore store;
    // Keys are put under the root "Plant", so Read must prefix every key with the root and a dot.
    if (c.rs232) store.keys["Plant.QorRelay.ActivateRS232"] = c.rs232;
    if (c.tcp) store.keys["Plant.QorRelay.ActivateTCPIPIn"] = c.tcp;
    // The message prints the pair of inputs, with "-" for an absent key, so a failing case can be
    // told apart from the others.
    EXPECT_EQ(RelaySettings::Read(store, "Plant").input, c.input)
        << (c.rs232 ? c.rs232 : "-") << " " << (c.tcp ? c.tcp : "-");
  }
}

TEST(RelaySettings, DefaultsLimitsAndTheMetricsAddressUnderTheRoot) {
  MapStore store;
  // A default-constructed RelaySettings gets Serial set here so that it equals a reading of an
  // empty store, whose input is Serial as the first test shows.
  RelaySettings defaults;
  defaults.input = Input::Serial;
  EXPECT_EQ(RelaySettings::Read(store, ""), defaults) << "no keys: the defaults";
  // The numbers lie outside their ranges and are clamped on reading: 0 becomes 1, 1000000 becomes
  // 100000, 600 becomes 25, and -5 becomes 0, which means no limit. Width has no clamp, so 800
  // stays 800.
  store.keys = {{"QorRelay.MaxCommandsPerPacket", "0"},
                {"QorRelay.MaxAnswersPerSecond", "1000000"},
                {"QorRelay.StopGraceSeconds", "600"},
                {"QorRelay.MaxInputPacketsPerSecond", "-5"},
                {"QorRelay.ApplicationName", "Bod\xF8"},
                {"Metrics.ListenAddress", "127.0.0.1:9731"},
                {"QorRelay.Width", "800"}};
  const RelaySettings s = RelaySettings::Read(store, "");
  EXPECT_EQ(s.maxCommandsPerPacket, 1);
  EXPECT_EQ(s.maxAnswersPerSecond, 100000);
  EXPECT_EQ(s.stopGraceSeconds, 25) << "within the unit's stop time-out";
  EXPECT_EQ(s.maxInputPacketsPerSecond, 0) << "no limit";
  // The name's bytes are kept as they are, with no conversion of the 8-bit byte.
  EXPECT_EQ(s.applicationName, "Bod\xF8") << "the file's bytes";
  EXPECT_EQ(s.metricsAddress, "127.0.0.1:9731");
  EXPECT_EQ(s.width, 800);
  // Under the root "Plant" the address is looked up as "Plant.Metrics.ListenAddress", which is
  // absent here, so it reads as empty.
  EXPECT_EQ(RelaySettings::Read(store, "Plant").metricsAddress, "") << "under a root, the root's Metrics section";
}

// A save writes what changed since reading and what the file lacks; a key edited in the file
// meanwhile keeps the edit; the limits are never written.
TEST(RelaySettings, ASaveWritesWhatChangedAndWhatIsMissingAndKeepsHandEdits) {
  MapStore store;
  store.keys = {{"QorRelay.ApplicationName", "Line 1"}, {"QorRelay.MaxCommandsPerPacket", "10"}};
  RelaySettings s = RelaySettings::Read(store, "");
  RelaySettingsFile file;
  // This records the values as they were read for root "". Save compares against this record to
  // tell a change made in this run from a hand edit.
  file.Loaded(s, "");
  // emplace does not overwrite, so the two keys already read keep their values and every other key
  // is added at the value Pairs gives.
  for (const auto& [key, value] : s.Pairs("")) store.keys.emplace(key, value);  // a file with every key
  store.keys["QorRelay.ApplicationName"] = "Line 1 (edited)";
  // With XPos gone, the file lacks that key, so the save has to write it back at its value of 0.
  store.keys.erase("QorRelay.XPos");
  s.routeResponses = true;
  file.Save(store, s, "");
  // Only two lines are written: the option changed in this run and the missing key.
  // ApplicationName is left out because s still holds the value that was read, so the hand edit
  // survives. MaxCommandsPerPacket is a limit and so is never written.
  EXPECT_EQ(store.written, (std::vector<std::string>{"QorRelay.RouteResponseMsg=true", "QorRelay.XPos=0"}));
  EXPECT_EQ(store.keys["QorRelay.ApplicationName"], "Line 1 (edited)");
  EXPECT_EQ(store.keys["QorRelay.MaxCommandsPerPacket"], "10");
  store.written.clear();
  // A second save with the same s writes nothing, because every key is now present and nothing
  // differs from what was saved.
  file.Save(store, s, "");
  EXPECT_TRUE(store.written.empty()) << "nothing changed since";
  // The store has no key under "Plant", so every pair for that root is missing and is written,
  // each carrying s's value rather than the hand edit.
  file.Save(store, s, "Plant");
  EXPECT_EQ(store.written.size(), s.Pairs("Plant").size()) << "a new root: its section gets every key";
  EXPECT_EQ(store.written.front(), "Plant.QorRelay.ApplicationName=Line 1");
}

// Two readings of a settings file, and the lines that say what changed between them.
TEST(SettingsChanges, EachChangeIsOneLineNamingTheKeyAndBothValues) {
  // The route table in array form: Routes\size holds the row count, and each row numbered from 1
  // has a Key and a Destination.
  const std::string routes12 =
      "[RouteGrid]\nRoutes\\size=2\nRoutes\\1\\Key=cam=1\nRoutes\\1\\Destination=127.0.0.1:7801\n"
      "Routes\\2\\Key=ovn=\xF8\nRoutes\\2\\Destination=127.0.0.1:17802\n";
  const struct {
    const char* name;
    std::string before, after;
    std::string root;
    // The expected lines in the order SettingsChanges returns them. Keys in the QorRelay section
    // are named bare, keys in other sections as "Section.Key", an empty value as "" and an absent
    // key as (none).
    std::vector<std::string> lines;
  } cases[] = {
      {"nothing", "[QorRelay]\nConfirmClose=false\n" + routes12, "[QorRelay]\nConfirmClose=false\n" + routes12, "", {}},
      {"an option switched", "[QorRelay]\nActivateTCPIPOut=true\n", "[QorRelay]\nActivateTCPIPOut=false\n", "",
       {"ActivateTCPIPOut: true -> false"}},
      {"a link's key, its section named",
       "[RouterOutNetLink]\nAllowedPeers=10.20.0.0/16\n", "[RouterOutNetLink]\nAllowedPeers=10.20.0.0/16, 10.30.0.5\n",
       "", {"RouterOutNetLink.AllowedPeers: 10.20.0.0/16 -> 10.20.0.0/16, 10.30.0.5"}},
      {"added, emptied and removed keys", "[SerialLink]\nPortNo=7\nBaud=9600\n",
       "[SerialLink]\nPortNo=\nParity=Even\n", "",
       {"SerialLink.PortNo: 7 -> \"\"", "SerialLink.Parity: (none) -> Even", "SerialLink.Baud: 9600 -> (none)"}},
      {"8-bit values as the file holds them", "[QorRelay]\nApplicationName=Bod\xF8\n",
       "[QorRelay]\nApplicationName=Bod\xF8 2\n", "", {"ApplicationName: Bod\xF8 -> Bod\xF8 2"}},
      {"a secret never shown", "[RouterOutNetLink]\nTlsKeyPassword=old\n", "[RouterOutNetLink]\nTlsKeyPassword=new\n",
       "", {"RouterOutNetLink.TlsKeyPassword: (changed)"}},
      {"a TLS key's path is not a secret", "[RouterOutNetLink]\nTlsKey=/etc/qor/a.key\n",
       "[RouterOutNetLink]\nTlsKey=/etc/qor/b.key\n", "", {"RouterOutNetLink.TlsKey: /etc/qor/a.key -> /etc/qor/b.key"}},
      {"under a root, only its sections, named below it",
       "[QorRelay]\nActivateTCPIPOut=true\n[Plant.QorRelay]\nActivateTCPIPOut=true\n[Plant.RouterOutNetLink]\nTimeout=5\n",
       "[QorRelay]\nActivateTCPIPOut=false\n[Plant.QorRelay]\nActivateTCPIPOut=false\n[Plant.RouterOutNetLink]\nTimeout=6\n",
       "Plant", {"ActivateTCPIPOut: true -> false", "RouterOutNetLink.Timeout: 5 -> 6"}},
      {"another program's section is not the relay's", "[Other]\nX=1\n", "[Other]\nX=2\n", "", {}},
      {"a route sent elsewhere", routes12,
       "[RouteGrid]\nRoutes\\size=2\nRoutes\\1\\Key=cam=1\nRoutes\\1\\Destination=127.0.0.1:7801\n"
       "Routes\\2\\Key=ovn=\xF8\nRoutes\\2\\Destination=127.0.0.1:17803\n",
       "", {"RouteGrid row 2 ovn=\xF8: 127.0.0.1:17802 -> 127.0.0.1:17803"}},
      {"a route added and one removed", routes12,
       "[RouteGrid]\nRoutes\\size=2\nRoutes\\1\\Key=ovn=\xF8\nRoutes\\1\\Destination=127.0.0.1:17802\n"
       "Routes\\2\\Key=cam=3\nRoutes\\2\\Destination=127.0.0.1:7803\n",
       "", {"route cam=3 -> 127.0.0.1:7803 added", "route cam=1 -> 127.0.0.1:7801 removed"}},
      {"a route moved down", routes12,
       "[RouteGrid]\nRoutes\\size=2\nRoutes\\1\\Key=ovn=\xF8\nRoutes\\1\\Destination=127.0.0.1:17802\n"
       "Routes\\2\\Key=cam=1\nRoutes\\2\\Destination=127.0.0.1:7801\n",
       "", {"route cam=1 -> 127.0.0.1:7801 moved from row 1 to row 2"}},
      {"the routes under a root", routes12,
       routes12 + "[Plant.RouteGrid]\nRoutes\\size=1\nRoutes\\1\\Key=cam=9\nRoutes\\1\\Destination=127.0.0.1:7809\n",
       "Plant", {"route cam=9 -> 127.0.0.1:7809 added"}},
  };
  for (const auto& c : cases) {
    // Each text is parsed, and Of keeps only the relay's sections under c.root, with the root
    // taken off their names. That is why the unrooted QorRelay change counts only when the root is
    // empty.
    const SettingsSnapshot before = SettingsSnapshot::Of(IniDocument::Parse(c.before), c.root);
    const SettingsSnapshot after = SettingsSnapshot::Of(IniDocument::Parse(c.after), c.root);
    EXPECT_EQ(SettingsChanges(before, after), c.lines) << c.name;
  }
}

TEST(SettingsChanges, RoutesWithTheSameKeyTwiceAndALongTable) {
  const std::vector<Route> was{{"a=1", "h:1"}, {"a=1", "h:2"}, {"b=1", "h:3"}};
  // Two rows share the key a=1. Swapping them is said as one move of the h:1 row and not as two
  // moves, so rows are matched by key together with destination.
  EXPECT_EQ(RouteChanges(was, {{"a=1", "h:2"}, {"a=1", "h:1"}, {"b=1", "h:3"}}),
            (std::vector<std::string>{"route a=1 -> h:1 moved from row 1 to row 2"}));
  // Removing the middle row says only that row. b=1 moving up from row 3 to row 2 because of it is
  // not reported as a move.
  EXPECT_EQ(RouteChanges(was, {{"a=1", "h:1"}, {"b=1", "h:3"}}),
            (std::vector<std::string>{"route a=1 -> h:2 removed"}));
  // Beyond what is compared row against row, every line is still said and none is lost.
  std::vector<Route> many, edited;
  // Row i+1 holds k=i and points to h:(i+1). Editing index 1500 therefore shows as row 1501,
  // k=1500, h:1501 -> h:9.
  for (int i = 0; i < 2000; ++i) many.push_back({"k=" + std::to_string(i), "h:" + std::to_string(i + 1)});
  edited = many;
  edited[1500].destination = "h:9";
  // The appended row has a key new to the table, so it is said as an addition after the changed
  // row.
  edited.push_back({"k=new", "h:7"});
  EXPECT_EQ(RouteChanges(many, edited),
            (std::vector<std::string>{"RouteGrid row 1501 k=1500: h:1501 -> h:9", "route k=new -> h:7 added"}));
}

}  // namespace
}  // namespace qor::router
