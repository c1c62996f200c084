// The four hosted controls created by ProgID as QorRelay creates them, on real parts: NetLink2
// against real postrider processes on loopback, SerialLink on a pseudo-terminal that goes away and
// comes back, TagDepot and RouteGrid on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>
#include <QLabel>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <atomic>
#include <thread>

#include "../common/Loopback.h"
#include "../common/ProjectVersion.h"
#include "../common/PtyLine.h"
#include "hosts/TNetLink2X.h"
#include "hosts/TRouteGrid.h"
#include "hosts/TSerialLinkX.h"
#include "hosts/TTagDepot.h"
#include "router/LinkStatistics.h"
#include "support/AboutFrame.h"

namespace qor::router {
namespace {

using hosts::THostedX;
using hosts::TNetLink2X;
using hosts::TRouteGrid;
using hosts::TSerialLinkX;
using hosts::TTagDepot;
using testing::FreePort;
using testing::PtyLine;
const auto& Address = testing::LoopbackAddress;
using testing::ScopedRegistry;
using testing::WaitFor;

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "test_router";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}



// A postrider process: `listen ADDRESS [--echo]`, its output in a file.
class Station {
 public:
  explicit Station(uint16_t port, bool echo = true) {
    char pattern[] = "/tmp/qor-station-XXXXXX";
    int fd = ::mkstemp(pattern);
    ::close(fd);
    log_ = pattern;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!std::freopen(log_.c_str(), "w", stdout)) ::_exit(126);
      ::dup2(1, 2);  // "listening" is said on standard error
      std::string local = Address(port);
      if (echo)
        ::execl(POSTRIDER_TOOL, POSTRIDER_TOOL, "listen", local.c_str(), "--echo", nullptr);
      else
        ::execl(POSTRIDER_TOOL, POSTRIDER_TOOL, "listen", local.c_str(), nullptr);
      ::_exit(127);
    }
    WaitFor([&] { return Output().find("listening") != std::string::npos; });
  }
  ~Station() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    std::filesystem::remove(log_);
  }
  std::string Output() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  pid_t pid_ = -1;
  std::string log_;
};

class HostedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    char pattern[] = "/tmp/qor-hosted-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    ini_ = folder_ + "/line1.ini";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void WriteIni(const std::string& text) { std::ofstream(ini_) << text; }
  std::string ReadIni() {
    std::ifstream in(ini_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Every event of a link as a line.
  static void Record(THostedX& link, std::vector<std::string>& events) {
    link.OnPacketStart = [&](const std::string& s) { events.push_back("start " + s); };
    link.OnCommand = [&](const std::string& c) { events.push_back("command " + c); };
    link.OnValue = [&](const std::string& n, const std::string& v) { events.push_back("value " + n + "=" + v); };
    link.OnPacketEnd = [&](const std::string& s) { events.push_back("end " + s); };
    link.OnError = [&](int32_t id, const std::string& e) { events.push_back("error " + std::to_string(id) + " " + e); };
  }
  std::string folder_, ini_;
};

TEST_F(HostedTest, NetLink2CarriesTextsToStationsAndReportsADeadOneOnce) {
  const uint16_t local = FreePort(), a = FreePort(), b = FreePort(), dead = FreePort();
  Station stationA(a), stationB(b);
  WriteIni("[Out]\nLocalComputerAndPortName=" + Address(local) + "\nRemoteComputerAndPortName=" + Address(a) + "\n");
  TNetLink2X link;
  std::vector<std::string> events;
  Record(link, events);
  link.SetIniFile(ini_);
  link.SetRoot("Out");
  EXPECT_EQ(link.RemoteAddress(), Address(a));
  link.Activate(true);
  ASSERT_TRUE(link.Listening());

  // To the configured station, and with destination= to another: each echoes it back.
  link.Send("Cmd;cam=1;name=\"a;b\"");
  ASSERT_TRUE(WaitFor([&] { return events.size() >= 5; })) << events.size();
  EXPECT_EQ(events, (std::vector<std::string>{"start " + Address(a), "command Cmd", "value cam=1",
                                              "value name=\"a;b\"", "end " + Address(a)}));
  events.clear();
  link.Send("destination=" + Address(b) + ":Cmd;cam=2");
  ASSERT_TRUE(WaitFor([&] { return events.size() >= 4; }));
  EXPECT_EQ(events.front(), "start " + Address(b));
  EXPECT_EQ(events[2], "value cam=2");
  EXPECT_NE(stationB.Output().find("\tCmd;cam=2"), std::string::npos) << stationB.Output();

  // A station that is down: one error naming it and the command.
  events.clear();
  link.SetTimeout(2);
  link.Send("destination=" + Address(dead) + ":Cmd;cam=3");
  ASSERT_TRUE(WaitFor([&] { return !events.empty(); }, std::chrono::seconds(10)));
  WaitFor([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(events, std::vector<std::string>{"error 7 Could not deliver to " + Address(dead) +
                                             " (refused; 1 failed to it since the start): Cmd;cam=3"});

  // Switched off: it stops listening and says so for a send.
  events.clear();
  link.Activate(false);
  EXPECT_FALSE(link.Listening());
  link.Send("Cmd");
  EXPECT_EQ(events, std::vector<std::string>{"error 7 Not sent to " + Address(a) + " (the link is not active): Cmd"});

  // What it counted, per station: sent, acknowledged (with their times), failed, none waiting.
  const auto stats = LinkStatistics::Decode(link.Statistics());
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->received, 2u);
  EXPECT_EQ(stats->sent, 3u);
  const struct {
    std::string station;
    uint64_t sent, failed, acked;
  } stations[] = {{Address(a), 1, 1, 1}, {Address(b), 1, 0, 1}, {Address(dead), 1, 1, 0}};
  ASSERT_EQ(stats->stations.size(), std::size(stations));
  for (const auto& s : stations) {
    const StationStatistics& st = stats->stations.at(s.station);
    EXPECT_EQ(st.sent, s.sent) << s.station;
    EXPECT_EQ(st.failed, s.failed) << s.station;
    EXPECT_EQ(st.acks.Count(), s.acked) << s.station;
    EXPECT_EQ(st.waiting, 0) << s.station;
  }
}

// The address fields show what the link holds, the focused one too (the first field of the page has
// the focus); only a field being edited keeps what is typed.
TEST_F(HostedTest, NetLink2sFocusedAddressFieldShowsTheAddressItTakes) {
  TNetLink2X link;
  QWidget* page = link.Window();
  ASSERT_NE(page, nullptr);
  page->show();
  auto* local = page->findChild<QLineEdit*>("LocalEdit");
  ASSERT_NE(local, nullptr);
  QApplication::setActiveWindow(page);
  local->setFocus();
  WaitFor([&] { return local->hasFocus(); }, std::chrono::milliseconds(500));
  ASSERT_TRUE(local->hasFocus());
  const std::string address = Address(FreePort());
  WriteIni("[Out]\nLocalComputerAndPortName=" + address + "\nRemoteComputerAndPortName=" + Address(FreePort()) + "\n");
  link.SetIniFile(ini_);
  link.SetRoot("Out");
  EXPECT_TRUE(WaitFor([&] { return local->text().toStdString() == address; }, std::chrono::seconds(2)))
      << local->text().toStdString();

  local->setText("127.0.0.1:1");  // being typed
  local->setModified(true);
  link.SetRoot("Out");
  WaitFor([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(local->text().toStdString(), "127.0.0.1:1");
  page->hide();
}

TEST_F(HostedTest, NetLink2WithChecksumsVerifiesWhatComesInAndDropsABadOne) {
  const uint16_t local = FreePort(), station = FreePort();
  Station echo(station);
  WriteIni("[Out]\nLocalComputerAndPortName=" + Address(local) + "\nRemoteComputerAndPortName=" + Address(station) + "\n");
  TNetLink2X link;
  std::vector<std::string> events;
  Record(link, events);
  link.SetChecksum(true);
  link.SetIniFile(ini_);
  link.SetRoot("Out");
  link.Activate(true);
  link.Send("Cmd;cam=1");  // goes out as Cmd;cam=1;<sum>, comes back the same, read without the sum
  ASSERT_TRUE(WaitFor([&] { return events.size() >= 4; }));
  EXPECT_EQ(events, (std::vector<std::string>{"start " + Address(station), "command Cmd", "value cam=1",
                                              "end " + Address(station)}));
  EXPECT_NE(echo.Output().find("Cmd;cam=1;"), std::string::npos) << echo.Output();
  // A peer's text whose sum is wrong: dropped, said.
  events.clear();
  std::atomic<bool> sent{false};
  std::thread peer([&] {
    const std::string command = std::string(POSTRIDER_TOOL) + " send " + Address(local) + " 'Cmd;cam=2;00' --from " +
                                Address(station) + " --timeout 5 >/dev/null 2>&1";
    [[maybe_unused]] int status = std::system(command.c_str());
    sent = true;
  });
  const bool reported = WaitFor([&] { return !events.empty() && sent; });  // the loop acknowledges
  peer.join();
  ASSERT_TRUE(reported);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].rfind("error 8 Checksum error in a text from " + Address(station), 0), 0u) << events[0];
  const auto stats = LinkStatistics::Decode(link.Statistics());
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->checksumErrors, 1u);
  EXPECT_EQ(stats->received, 2u);
}

// Who may connect is the messenger's to check, once: what it refused of the settings comes as
// settings errors (9), one per entry, each time the settings are read, and the link answers by the
// list the messenger listens by.
TEST_F(HostedTest, NetLink2SaysWhatItsMessengerRefusedAndAnswersByItsList) {
  const std::string notAnEntry = "' is not an address, a network a.b.c.d/n or a host name; that entry lets no one in";
  struct Case {
    std::string keys;
    std::vector<std::string> errors;
    std::vector<std::pair<std::string, bool>> answers;
  };
  const Case cases[] = {
      {"", {}, {{"192.0.2.7:5000", true}}},
      {"AllowedPeers=127.0.0.0/30, 10.1.0.0/16\n",
       {},
       {{"127.0.0.2:7", true}, {"10.1.9.9:7", true}, {"127.0.0.5:7", false}, {"localhost:7", true}}},
      {"AllowedPeers=127.0.0.0/33;x!y 127.0.0.1\n",
       {"error 9 In.AllowedPeers: '127.0.0.0/33" + notAnEntry, "error 9 In.AllowedPeers: 'x!y" + notAnEntry},
       {{"127.0.0.1:7", true}, {"127.0.0.2:7", false}}},
      {"ListenAddress=127.0.0.256\n",
       {"error 9 In.ListenAddress '127.0.0.256' is not a dotted IPv4 address; the link does not listen until it is"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    WriteIni("[In]\nLocalComputerAndPortName=:" + std::to_string(FreePort()) + "\n" + c.keys);
    TNetLink2X link;
    std::vector<std::string> events;
    Record(link, events);
    link.SetIniFile(ini_);
    link.SetRoot("In");
    EXPECT_EQ(events, c.errors);
    for (const auto& [address, answered] : c.answers) EXPECT_EQ(link.MayAnswer(address), answered) << address;
  }
}

// The links' shared members, registered once, keep each link's time-out: NetLink2's is the
// messenger's send time-out (0 would be none, and a station that never answers would hold its texts
// for good), SerialLink's the frame time-out (0: none).
TEST_F(HostedTest, TheLinksSharedMembersKeepEachLinksTimeoutRange) {
  TNetLink2X net;
  TSerialLinkX serial;
  const struct {
    hosts::THostedLinkX* link;
    int32_t timeout;
    const char* refusal;  // null: taken
  } cases[] = {
      {&net, 0, "Timeout is 1 to 3600 seconds"},   {&net, 1, nullptr},
      {&net, 3600, nullptr},                       {&net, 3601, "Timeout is 1 to 3600 seconds"},
      {&serial, -1, "Timeout is 0 to 3600 seconds"}, {&serial, 0, nullptr},
      {&serial, 3600, nullptr},                    {&serial, 3601, "Timeout is 0 to 3600 seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link->ProgId() + " " + std::to_string(c.timeout));
    c.link->SetTimeout(20);
    try {
      c.link->SetTimeout(c.timeout);
      EXPECT_EQ(c.refusal, nullptr);
      EXPECT_EQ(hosts::Control::Int(c.link->Get(u"Timeout")), c.timeout);
    } catch (const hosts::Error& e) {
      ASSERT_NE(c.refusal, nullptr) << e.what();
      EXPECT_EQ(e.Reason(), c.refusal);
      EXPECT_EQ(hosts::Control::Int(c.link->Get(u"Timeout")), 20) << "kept";
    }
  }
}

TEST_F(HostedTest, SerialLinkFramesBothWaysAndServesALineThatCameBack) {
  ScopedRegistry registry;
  auto line = std::make_unique<PtyLine>();
  registry.Map(7, line->Device());
  WriteIni("[Plant.SerialLink]\nPortNo=7\nPortParametres=9600;8;pNone;1\nProtocolNo=1\n");
  TSerialLinkX link;
  std::vector<std::string> events;
  Record(link, events);
  link.SetRoot("Plant");
  link.SetIniFile(ini_);
  link.Activate(true);
  ASSERT_TRUE(link.PortOpen());
  const std::string first = line->Device();
  EXPECT_EQ(events, std::vector<std::string>{"error 20 The line is open: COM7 (" + first + ")"});
  events.clear();

  line->Write("\x02" "Cmd;cam=1\x03");
  ASSERT_TRUE(WaitFor([&] { return events.size() >= 4; }));
  EXPECT_EQ(events, (std::vector<std::string>{"start ", "command Cmd", "value cam=1", "end "}));
  EXPECT_EQ(link.Send("Ack;cam=1"), "") << "sent";
  std::string got;
  ASSERT_TRUE(WaitFor([&] { return (got += line->Take()).find('\x03') != std::string::npos; }));
  EXPECT_EQ(got, "\x02" "Ack;cam=1\x03");

  // A NUL in a frame would cut the text on the network: the frame is refused whole.
  events.clear();
  line->Write(std::string("\x02" "Cmd\0;cam=1\x03", 12));
  ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
  WaitFor([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(events, std::vector<std::string>{"error 21 Refused a frame of 12 bytes from the line: a NUL byte at "
                                             "byte 5 (a NUL would cut the text on the network)"});

  // The cable is pulled: lost, once; a text for it is not sent and says why; put back (a new
  // device under the same number): back, and served.
  events.clear();
  line->CloseFarSide();
  ASSERT_TRUE(WaitFor([&] { return !link.PortOpen(); }));
  EXPECT_EQ(link.Send("Ack"), "the line COM7 (" + first + ") is not open");
  // The number goes nowhere while the line is away: the device's name may be given to another
  // test's pseudo-terminal meanwhile, and the link, trying again, would take that line.
  registry.Map(7, folder_ + "/unplugged");
  WaitFor([] { return false; }, std::chrono::milliseconds(2500));  // a retry that fails says nothing
  line = std::make_unique<PtyLine>();
  registry.Map(7, line->Device());
  ASSERT_TRUE(WaitFor([&] { return link.PortOpen(); }, std::chrono::seconds(8)));
  EXPECT_EQ(events, (std::vector<std::string>{
                        "error 0 COM port error",
                        "error 21 The line is lost: COM7 (" + first + "): the line hung up (trying again every 2 seconds)",
                        "error 20 The line is back: COM7 (" + line->Device() + ")"}));
  events.clear();
  line->Write("\x02" "Again\x03");
  ASSERT_TRUE(WaitFor([&] { return events.size() >= 3; }));
  EXPECT_EQ(events[1], "command Again");

  // Three frames in (the refused one too), one text out, three changes: open, lost, back.
  const auto stats = LinkStatistics::Decode(link.Statistics());
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->received, 3u);
  EXPECT_EQ(stats->sent, 1u);
  EXPECT_EQ(stats->stateChanges, 3u);
  EXPECT_TRUE(stats->up);
}

// A line that cannot be opened is said once, with why, however often it is tried again.
TEST_F(HostedTest, SerialLinkSaysOnceThatItsLineCannotBeOpened) {
  ScopedRegistry registry;
  registry.Map(7, "/nonexistent/ttyPLC");
  WriteIni("[SerialLink]\nPortNo=7\n");
  TSerialLinkX link;
  std::vector<std::string> events;
  Record(link, events);
  link.SetIniFile(ini_);
  link.Activate(true);
  WaitFor([] { return false; }, std::chrono::milliseconds(2500));  // past a retry
  EXPECT_EQ(std::count(events.begin(), events.end(),
                       "error 21 Cannot open the line COM7 (/nonexistent/ttyPLC): cannot open: No such file or "
                       "directory"),
            1)
      << ::testing::PrintToString(events);
}

TEST_F(HostedTest, TagDepotReadsWritesAndPreparesOneFileWithRouteGrid) {
  WriteIni("; written by hand\n[QorRelay]\nActivateRS232=FALSE\nWidth=abc\n");
  TTagDepot tags;
  TRouteGrid grid;
  tags.SetIniFile(ini_);
  grid.SetIniFile(ini_);
  EXPECT_FALSE(tags.ReadBool("QorRelay.ActivateRS232", true));
  EXPECT_EQ(tags.ReadInteger("QorRelay.Width", 532), 532);  // not a number: the default
  EXPECT_EQ(tags.ReadString("QorRelay.ApplicationName", "QorRelay"), "QorRelay");
  EXPECT_FALSE(tags.Exists("QorRelay.ConfirmClose"));
  EXPECT_TRUE(tags.WriteBool("QorRelay.ConfirmClose", false));
  EXPECT_EQ(grid.AddRoute("cam=1", "127.0.0.1:7801"), "");  // the other control writes meanwhile
  EXPECT_TRUE(tags.WriteInteger("QorRelay.Width", 640));
  EXPECT_TRUE(tags.Prepare("Port"));
  EXPECT_TRUE(tags.Prepare("Port"));  // idempotent
  EXPECT_FALSE(tags.Prepare("Other"));
  const std::string text = ReadIni();
  EXPECT_EQ(text.rfind("; written by hand\n[QorRelay]\nActivateRS232=FALSE\nWidth=640\nConfirmClose=false\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("Routes\\1\\Key=cam=1"), std::string::npos) << text;
  EXPECT_NE(text.find("[CmdInterfaceNetLink]\nLocalComputerAndPortName=\nRemoteComputerAndPortName=\n"),
            std::string::npos)
      << text;
  std::string destination;
  EXPECT_TRUE(grid.Lookup("cam=1", destination));
  EXPECT_EQ(destination, "127.0.0.1:7801");
  EXPECT_FALSE(grid.Lookup("CAM=1", destination));
  EXPECT_NE(grid.AddRoute("cam=2", "no port"), "");
  EXPECT_EQ(grid.Count(), 1);
}

// A host that shows TagDepot sees its file and the keys under its root, as the file holds them.
TEST_F(HostedTest, TagDepotsWindowShowsTheKeysUnderItsRoot) {
  WriteIni("[Plant.QorRelay]\nApplicationName=Bod\xF8\n[Hall.QorRelay]\nConfirmClose=false\n");
  TTagDepot tags;
  QWidget* page = tags.Window();
  ASSERT_NE(page, nullptr);
  page->show();
  tags.SetIniFile(ini_);
  tags.SetRoot("Plant");
  auto* keys = page->findChild<QTreeWidget*>("Keys");
  ASSERT_NE(keys, nullptr);
  ASSERT_TRUE(WaitFor([&] { return keys->topLevelItemCount() == 1; }, std::chrono::seconds(2)));
  EXPECT_EQ(keys->topLevelItem(0)->text(0).toStdString(), "Plant.QorRelay");
  ASSERT_EQ(keys->topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(keys->topLevelItem(0)->child(0)->text(1), QString::fromUtf8("Bod\u00f8"));
  tags.WriteBool("Plant.QorRelay.ConfirmClose", true);
  EXPECT_TRUE(WaitFor([&] { return keys->topLevelItem(0)->childCount() == 2; }, std::chrono::seconds(2)));
  page->hide();
}

TEST_F(HostedTest, AGarbageSettingsFileGivesDefaultsAndOneClearReport) {
  { std::ofstream(ini_, std::ios::binary) << std::string("\x7f" "ELF\0\0\x01garbage", 12); }
  TTagDepot tags;
  std::vector<std::string> reports;
  tags.OnError = [&](int32_t id, const std::string& e) { reports.push_back(std::to_string(id) + " " + e); };
  tags.SetIniFile(ini_);
  EXPECT_TRUE(tags.ReadBool("QorRelay.ConfirmClose", true));
  EXPECT_EQ(tags.ReadInteger("QorRelay.Height", 700), 700);
  EXPECT_FALSE(tags.WriteInteger("QorRelay.Height", 1));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("not an ini file"), std::string::npos) << reports[0];
  EXPECT_NE(reports[1].find("not saved"), std::string::npos) << reports[1];
}

TEST_F(HostedTest, EachAboutBoxDescribesItsOwnLibrary) {
  const struct {
    std::unique_ptr<THostedX> control;
    const char* description;
  } controls[] = {{std::make_unique<TNetLink2X>(), "NetLink2"},
                  {std::make_unique<TSerialLinkX>(), "SerialLink"},
                  {std::make_unique<TRouteGrid>(), "RouteGrid"},
                  {std::make_unique<TTagDepot>(), "TagDepot"}};
  // The project's one version, as every binary carries it.
  const std::string expected = qor::testing::ProjectVersion("Version %d.%d update %d build %d, ");
  for (const auto& c : controls) {
    std::string name, version;
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      ASSERT_NE(box, nullptr);
      auto* frame = box->findChild<support::TFrameAbout*>();
      ASSERT_NE(frame, nullptr);
      name = frame->LabelName->text().toStdString();
      version = frame->LabelVersion->text().toStdString();
      if (const char* dir = std::getenv("QOR_SCREENSHOTS"))
        box->grab().save(QString("%1/about-%2.png").arg(dir).arg(QString::fromStdString(name).section(' ', 0, 0)));
      box->close();
    });
    c.control->AboutBox();
    EXPECT_EQ(name.rfind(c.description, 0), 0u) << name;
    EXPECT_EQ(version.rfind(expected, 0), 0u) << name << ": " << version;
  }
}

}  // namespace
}  // namespace qor::router
