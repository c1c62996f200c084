// The relay without a window, as a service runs it: its settings read from the file, a PLC's
// command on a real pseudo-terminal routed to a station on loopback, a reload after a hand edit,
// and a save that writes only what changed in this run and keeps what was edited in the file.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../common/Loopback.h"
#include "../common/PtyLine.h"
#include "SettingsFolder.h"

namespace qor::router {
namespace {

using qor::testing::LoopbackAddress;
using qor::testing::PtyLine;
using qor::testing::ScopedRegistry;
using qor::testing::SinkStation;
using qor::testing::WaitFor;

class RelayTest : public SettingsFolderTest {
 protected:
  void Replace(const std::string& from, const std::string& to) {
    std::string text = ReadIni();
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in\n" << text;
    std::ofstream(ini_) << text.replace(at, from.size(), to);
  }
};

TEST_F(RelayTest, RoutesReloadsAndSavesWithoutAWindow) {
  ScopedRegistry registry;
  PtyLine plc;
  registry.Map(9, plc.Device());
  SinkStation first, second;
  std::ofstream(ini_) << "[QorRelay]\nActivateTCPIPOut=true\nConfirmClose=false\nRouteMsgWORoutingInfo=false\n"
                         "ApplicationName=Line 1\n[SerialLink]\nPortNo=9\n"
                         "[RouteGrid]\nRoutes\\size=1\nRoutes\\1\\Key=cam=1\nRoutes\\1\\Destination="
                      << LoopbackAddress(first.Port()) << "\n";
  RelayArguments args = OnTheFile();
  args.hide = true;
  Relay relay(args);
  std::vector<std::string> log;
  relay.Log().OnAddEvent = [&log](const hosts::EventLog::Event& e) {
    log.push_back(std::to_string(e.level) + "|" + e.sender + "|" + e.description);
  };
  auto logged = [&log](const std::string& row) { return std::find(log.begin(), log.end(), row) != log.end(); };

  // Read from the file: the input, the output, the options.
  EXPECT_EQ(relay.Settings().input, Input::Serial);
  EXPECT_TRUE(relay.Settings().activateOut);
  EXPECT_FALSE(relay.Core().Options().routeWithoutInfo);
  EXPECT_TRUE(relay.Serial().Active());
  EXPECT_TRUE(relay.Out().Active());
  EXPECT_FALSE(relay.TcpIn().Active());

  // The PLC's command goes to the station its route names.
  ASSERT_TRUE(WaitFor([&] { return relay.Serial().PortOpen(); }));
  plc.Write("\x02" "Cmd;cam=1\x03");
  ASSERT_TRUE(WaitFor([&] { return first.Received() == 1; })) << ::testing::PrintToString(log);
  EXPECT_NE(first.Kept().at(0).find("Cmd;cam=1"), std::string::npos) << first.Kept().at(0);
  EXPECT_TRUE(logged("1|-> " + LoopbackAddress(first.Port()) + "|Cmd;cam=1")) << ::testing::PrintToString(log);
  EXPECT_EQ(relay.Core().Counts().in, 1u);

  // A hand edit, then a reload: the new route and the new option are taken.
  Replace("RouteMsgWORoutingInfo=false", "RouteMsgWORoutingInfo=false\nSendUnknownCmdResponse=true");
  Replace("Routes\\size=1", "Routes\\size=2\nRoutes\\2\\Key=cam=2\nRoutes\\2\\Destination=" +
                                LoopbackAddress(second.Port()));
  relay.Reload();
  EXPECT_TRUE(logged("1|QorRelay|Reloading the settings from " + ini_));
  EXPECT_TRUE(relay.Settings().sendUnknownResponse);
  EXPECT_TRUE(relay.Core().Options().sendUnknownResponse);
  plc.Write("\x02" "Cmd;cam=2\x03");
  ASSERT_TRUE(WaitFor([&] { return second.Received() == 1; })) << ::testing::PrintToString(log);

  // A change in this run (an option switched) and a hand edit of another key meanwhile: saving
  // writes the change and keeps the edit.
  RelaySettings next = relay.Settings();
  next.routeResponses = true;
  relay.Change(next);
  EXPECT_TRUE(relay.Core().Options().routeResponses);
  Replace("ApplicationName=Line 1", "ApplicationName=Line 1 (edited)");
  relay.SaveSettings();
  const std::string saved = ReadIni();
  EXPECT_NE(saved.find("RouteResponseMsg=true"), std::string::npos) << saved;
  EXPECT_NE(saved.find("ApplicationName=Line 1 (edited)"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Routes\\2\\Key=cam=2"), std::string::npos) << saved;

  // Switching the output off in the settings closes the link; the line stays.
  next = relay.Settings();
  next.activateOut = false;
  relay.Change(next);
  EXPECT_FALSE(relay.Out().Active());
  EXPECT_TRUE(relay.Serial().Active());
}

// Every change of the settings is one line at level 1 from "Settings", naming the way it came; a
// reload that found nothing says so; each is counted by its way and dated.
TEST_F(RelayTest, EveryChangeOfTheSettingsLeavesALine) {
  std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\nConfirmClose=false\n[RouterOutNetLink]\nAllowedPeers=10.20.0.0/16\n"
                         "[RouteGrid]\nRoutes\\size=1\nRoutes\\1\\Key=cam=1\nRoutes\\1\\Destination=127.0.0.1:7801\n";
  Relay relay(OnTheFile());
  std::vector<std::string> log;
  relay.Log().OnAddEvent = [&log](const hosts::EventLog::Event& e) {
    if (e.sender == "Settings") log.push_back(std::to_string(e.level) + "|" + e.description);
  };
  EXPECT_EQ(relay.Metrics().lastSettingsChange, 0);

  relay.Reload();
  EXPECT_EQ(log, std::vector<std::string>{"1|No settings changed (reload)"});

  log.clear();
  EXPECT_EQ(relay.RouteGrid().AddRoute("cam=3", "127.0.0.1:7803"), "");
  EXPECT_EQ(relay.RouteGrid().RemoveRoute(0), "");
  EXPECT_EQ(log, (std::vector<std::string>{"1|route cam=3 -> 127.0.0.1:7803 added (automation)",
                                           "1|route cam=1 -> 127.0.0.1:7801 removed (automation)"}));

  log.clear();
  Replace("AllowedPeers=10.20.0.0/16", "AllowedPeers=10.20.0.0/16, 10.30.0.5\nTimeout=30");
  Replace("ConfirmClose=false", "ConfirmClose=false\nApplicationName=Bod\xF8");
  relay.Reload("SIGHUP from pid 42 (systemctl)");
  EXPECT_EQ(log, (std::vector<std::string>{
                     "1|ApplicationName: QorRelay -> Bod\xF8 (SIGHUP from pid 42 (systemctl))",
                     "1|RouterOutNetLink.AllowedPeers: 10.20.0.0/16 -> 10.20.0.0/16, 10.30.0.5 (SIGHUP from pid 42 (systemctl))",
                     "1|RouterOutNetLink.Timeout: (none) -> 30 (SIGHUP from pid 42 (systemctl))"}));

  const RelayMetrics m = relay.Metrics();
  EXPECT_EQ(m.settingsChanges, (std::vector<std::pair<std::string, uint64_t>>{
                                   {"window", 0}, {"reload", 3}, {"automation", 2}}));
  EXPECT_GT(m.lastSettingsChange, 1.7e9);
  // What was said is what the file holds: saving now writes no change of its own.
  relay.SaveSettings();
  relay.Reload();
  EXPECT_EQ(log.back(), "1|No settings changed (reload)");
}

// A route added to a table the file cannot take (the file became something that is not a settings
// file, which is never overwritten) still routes and is said as a change; the file's problem is a
// warning, once.
TEST_F(RelayTest, ARouteTheFileCannotTakeIsSaidWithTheFilesProblem) {
  std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\n";
  Relay relay(OnTheFile());
  std::vector<std::string> log;
  relay.Log().OnAddEvent = [&log](const hosts::EventLog::Event& e) {
    if (e.sender == "Settings") log.push_back(std::to_string(e.level) + "|" + e.description);
  };
  std::ofstream(ini_) << "\x01\x02 not a settings file \xF8\n";
  EXPECT_NE(relay.RouteGrid().AddRoute("cam=3", "127.0.0.1:7803"), "");
  EXPECT_NE(relay.RouteGrid().AddRoute("cam=4", "127.0.0.1:7804"), "");
  std::string destination;
  EXPECT_TRUE(relay.RouteGrid().Lookup("cam=4", destination));
  EXPECT_EQ(std::count(log.begin(), log.end(), "1|route cam=3 -> 127.0.0.1:7803 added (automation)"), 1);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("0|", 0) == 0; }), 1)
      << ::testing::PrintToString(log);
  EXPECT_EQ(ReadIni(), "\x01\x02 not a settings file \xF8\n") << "never overwritten";
}

}  // namespace
}  // namespace qor::router
