// QorRelay's own settings as a value: what a file's keys read as, and what a save writes back.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "router/RelaySettings.h"

namespace qor::router {
namespace {

// A settings file as a map of dotted keys; every write is noted.
struct MapStore : ISettingsStore {
  std::map<std::string, std::string> keys;
  std::vector<std::string> written;
  bool Exists(const std::string& key) override { return keys.count(key) > 0; }
  std::string ReadString(const std::string& key, const std::string& fallback) override {
    auto it = keys.find(key);
    return it == keys.end() ? fallback : it->second;
  }
  bool ReadBool(const std::string& key, bool fallback) override {
    auto it = keys.find(key);
    return it == keys.end() ? fallback : it->second == "true";
  }
  int ReadInteger(const std::string& key, int fallback) override {
    auto it = keys.find(key);
    return it == keys.end() ? fallback : std::stoi(it->second);
  }
  void WriteString(const std::string& key, const std::string& value) override {
    keys[key] = value;
    written.push_back(key + "=" + value);
  }
};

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
    if (c.rs232) store.keys["Plant.QorRelay.ActivateRS232"] = c.rs232;
    if (c.tcp) store.keys["Plant.QorRelay.ActivateTCPIPIn"] = c.tcp;
    EXPECT_EQ(RelaySettings::Read(store, "Plant").input, c.input)
        << (c.rs232 ? c.rs232 : "-") << " " << (c.tcp ? c.tcp : "-");
  }
}

TEST(RelaySettings, DefaultsLimitsAndTheMetricsAddressUnderTheRoot) {
  MapStore store;
  RelaySettings defaults;
  defaults.input = Input::Serial;
  EXPECT_EQ(RelaySettings::Read(store, ""), defaults) << "no keys: the defaults";
  store.keys = {{"QorRelay.MaxCommandsPerPacket", "0"},
                {"QorRelay.MaxAnswersPerSecond", "1000000"},
                {"QorRelay.StopGraceSeconds", "600"},
                {"QorRelay.ApplicationName", "Bod\xF8"},
                {"Metrics.ListenAddress", "127.0.0.1:9731"},
                {"QorRelay.Width", "800"}};
  const RelaySettings s = RelaySettings::Read(store, "");
  EXPECT_EQ(s.maxCommandsPerPacket, 1);
  EXPECT_EQ(s.maxAnswersPerSecond, 100000);
  EXPECT_EQ(s.stopGraceSeconds, 25) << "within the unit's stop time-out";
  EXPECT_EQ(s.applicationName, "Bod\xF8") << "the file's bytes";
  EXPECT_EQ(s.metricsAddress, "127.0.0.1:9731");
  EXPECT_EQ(s.width, 800);
  EXPECT_EQ(RelaySettings::Read(store, "Plant").metricsAddress, "") << "under a root, the root's Metrics section";
}

// A save writes what changed since reading and what the file lacks; a key edited in the file
// meanwhile keeps the edit; the limits are never written.
TEST(RelaySettings, ASaveWritesWhatChangedAndWhatIsMissingAndKeepsHandEdits) {
  MapStore store;
  store.keys = {{"QorRelay.ApplicationName", "Line 1"}, {"QorRelay.MaxCommandsPerPacket", "10"}};
  RelaySettings s = RelaySettings::Read(store, "");
  RelaySettingsFile file;
  file.Loaded(s, "");
  for (const auto& [key, value] : s.Pairs("")) store.keys.emplace(key, value);  // a file with every key
  store.keys["QorRelay.ApplicationName"] = "Line 1 (edited)";
  store.keys.erase("QorRelay.XPos");
  s.routeResponses = true;
  file.Save(store, s, "");
  EXPECT_EQ(store.written, (std::vector<std::string>{"QorRelay.RouteResponseMsg=true", "QorRelay.XPos=0"}));
  EXPECT_EQ(store.keys["QorRelay.ApplicationName"], "Line 1 (edited)");
  EXPECT_EQ(store.keys["QorRelay.MaxCommandsPerPacket"], "10");
  store.written.clear();
  file.Save(store, s, "");
  EXPECT_TRUE(store.written.empty()) << "nothing changed since";
  file.Save(store, s, "Plant");
  EXPECT_EQ(store.written.size(), s.Pairs("Plant").size()) << "a new root: its section gets every key";
  EXPECT_EQ(store.written.front(), "Plant.QorRelay.ApplicationName=Line 1");
}

}  // namespace
}  // namespace qor::router
