// plcsim, the real program, against the serial link's port link on pseudo-terminal lines: plcsim
// plays the PLC and the test's link answers, or the test plays the PLC and plcsim watches.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <QCoreApplication>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <future>
#include <memory>

#include "../common/PtyLine.h"
#include "TestApplication.h"
#include "../tools/ToolRun.h"
#include "serial_link/PortLink.h"

using namespace qor::serial;
using qor::testing::PtyLine;
using qor::testing::ScopedRegistry;
using qor::testing::WaitFor;
using qor::tools::testing::BackgroundTool;
using qor::tools::testing::CopyForOtherUser;
using qor::tools::testing::RunTool;
using qor::tools::testing::TempDir;
using qor::tools::testing::ToolOptions;
using qor::tools::testing::ToolResult;
using qor::tools::testing::WriteFile;

namespace {

// A host that answers every command with "Ack;" and the command's values, from its packet-end
// handler, as a router does.
struct Answerer : ILinkEvents, ILogPane {
  SerialLinkCore* core = nullptr;
  std::vector<std::string> fields, seen;
  bool HostConnected() const override { return true; }
  void OnPacketStart() override { fields.clear(); }
  void OnCommand(std::string_view c) override { fields.emplace_back(c); }
  void OnValue(std::string_view n, std::string_view v) override { fields.push_back(std::string(n) + "=" + std::string(v)); }
  void OnPacketEnd() override {
    std::string answer = "Ack";
    for (std::size_t i = 1; i < fields.size(); ++i) answer += ";" + fields[i];
    seen.push_back(fields.empty() ? "" : fields[0]);
    core->Send(std::u16string(answer.begin(), answer.end()));
  }
  void OnError(LinkError id, std::string_view e) override {
    seen.push_back("err " + std::to_string(static_cast<int>(id)) + " " + std::string(e));
  }
  void OnConfigureChange() override {}
  void Add(qor::support::TEventLevel, std::string_view, std::string_view) override {}
};

// Whether a process other than this one has the device open.
bool OpenElsewhere(const std::string& device) {
  namespace fs = std::filesystem;
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (const fs::directory_entry& proc : fs::directory_iterator("/proc", ec)) {
    const std::string pid = proc.path().filename();
    if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const fs::directory_entry& fd : fs::directory_iterator(proc.path() / "fd", ec))
      if (fs::read_symlink(fd.path(), ec) == device) return true;
  }
  return false;
}

class PlcSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qor::serial::test::EnsureApplication(); }

  ToolOptions Options() {
    ToolOptions o;
    o.env.push_back("QOR_REGISTRY=" + registry.Path());
    return o;
  }
  // Runs plcsim while this thread keeps the event loop (and with it the test's link) going.
  ToolResult Run(const std::vector<std::string>& args, const std::function<void()>& whileRunning = {}) {
    auto result = std::async(std::launch::async, [&] { return RunTool(PLCSIM_TOOL, args, Options()); });
    if (whileRunning) whileRunning();
    EXPECT_TRUE(WaitFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                        std::chrono::seconds(20)));
    return result.get();
  }

  ScopedRegistry registry;
  TempDir dir;
};

TEST_F(PlcSim, VersionPrintsItsOwnBlock) {
  const ToolResult r = Run({"--version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("plcsim ", 0), 0u) << r.out;
}

TEST_F(PlcSim, PlaysAScriptAgainstTheControlsLink) {
  WriteFile(dir / "plc.txt",
            "# the PLC asks twice and checks the answers, once the control has its line open\n"
            "wait 0.5\n"
            "Cmd;cam=1;speed=1500\n"
            "expect Ack;cam=1;speed=1500\n"
            "wait 0.1\n"
            "send Status;line=\"4;5\"\n"
            "timeout 3\n"
            "expect Ack;line=\"4;5\"\n");
  Answerer host;
  PortLink link(host, host);
  host.core = &link.Core();
  link.Core().SetSeparator(';');
  link.Core().SetProtocol(2);
  link.SetInitialised();

  const ToolResult r = Run({"pty", "--protocol", "2", "--map", "6", "--script", dir / "plc.txt"}, [&] {
    // plcsim maps COM6 to its pair as soon as it runs; a port opens with an empty line, so the
    // script waits before it sends.
    ASSERT_TRUE(WaitFor([&] {
      try {
        return qor::platform::ComPort::DevicePath(6).rfind("/dev/pts/", 0) == 0;
      } catch (const std::exception&) {
        return false;  // the file is being written
      }
    }));
    link.SetPortNo(6);
    ASSERT_TRUE(link.PortOpen());
  });
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // plcsim's end takes the line away, and the link says so.
  EXPECT_TRUE(WaitFor([&] { return host.seen.size() == 3; }));
  EXPECT_EQ(host.seen, (std::vector<std::string>{"Cmd", "Status", "err 0 COM port error"}));
  EXPECT_FALSE(link.PortOpen());
  EXPECT_EQ(r.out.rfind("/dev/pts/", 0), 0u) << "the device comes first, alone on its line";
  EXPECT_NE(r.out.find(" -> Cmd  cam=1  speed=1500\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" <- Ack  cam=1  speed=1500  [checksum ok]\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" <- Ack  line=4;5  [checksum ok]\n"), std::string::npos) << r.out;
  EXPECT_EQ(qor::platform::ComPort::DevicePath(6), "/dev/ttyS5") << "the mapping goes when plcsim does";
}

TEST_F(PlcSim, AnAnswerThatDoesNotComeFailsTheScript) {
  WriteFile(dir / "plc.txt", "timeout 0.3\nCmd\nexpect Ack\n");
  const ToolResult r = Run({"pty", "--script", dir / "plc.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the expected answer did not come within 0.3 s: Ack"), std::string::npos) << r.err;
}

TEST_F(PlcSim, AScriptStoppedByASignalHasNotPassed) {
  // A CI job that kills a hung script must not see it pass.
  WriteFile(dir / "plc.txt", "Cmd\ntimeout 60\nexpect Never\n");
  for (int signal : {SIGTERM, SIGINT}) {
    BackgroundTool plc(PLCSIM_TOOL, {"pty", "--script", dir / "plc.txt"}, Options());
    ASSERT_TRUE(plc.WaitForOutput(" -> Cmd")) << plc.Output() << plc.Errors();
    EXPECT_EQ(plc.Stop(signal), 128 + signal) << plc.Errors();
  }
}

TEST_F(PlcSim, ScriptLinesThatAreWrongStopItBeforeItRuns) {
  struct Case {
    const char* script;
    const char* error;
  };
  for (const Case& c : {Case{"Cmd\nwait abc\n", "plc.txt:2: 'abc' is not a number of seconds"},
                        Case{"timeout -1\n", "plc.txt:1: '-1' is not a number of seconds"}}) {
    WriteFile(dir / "plc.txt", c.script);
    const ToolResult r = Run({"pty", "--script", dir / "plc.txt"});
    EXPECT_EQ(r.status, 2) << c.script;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "nothing was played";
  }
  // What is not a script file at all: a folder, a device, a pipe, too much.
  ::mkfifo((dir / "fifo").c_str(), 0600);
  WriteFile(dir / "big.txt", std::string(5 << 20, 'x'));
  for (const std::string& file : {dir.Path(), std::string("/dev/zero"), dir / "fifo", dir / "big.txt", dir / "none"}) {
    const ToolResult r = Run({"pty", "--script", file});
    EXPECT_EQ(r.status, 2) << file;
    EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
  }
}

TEST_F(PlcSim, AMisspeltKeywordIsSentWithAWarning) {
  WriteFile(dir / "plc.txt", "timeout 0.3\nexpcet Ack\nWait 0.1\nCmd;a=1\nwant a word\n");
  const ToolResult r = Run({"pty", "--script", dir / "plc.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: " + (dir / "plc.txt") + ":2: 'expcet' looks like 'expect'; the line is sent as a command"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(":3: 'Wait' looks like 'wait'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(":5: 'want' looks like 'wait'"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(":4:"), std::string::npos) << "a command without a space is a command";
  EXPECT_NE(r.out.find(" -> expcet Ack\n"), std::string::npos) << r.out;
}

TEST_F(PlcSim, MonitorsALineFrameByFrame) {
  PtyLine line;
  registry.Map(4, line.Device());
  const ToolResult r = Run({"monitor", "COM4", "--protocol", "2", "--timeout", "1"}, [&] {
    // The monitor has the line once another process holds the device open (an open of our own to
    // find out would turn the monitor away).
    ASSERT_TRUE(WaitFor([&] { return OpenElsewhere(line.Device()); }, std::chrono::seconds(20)));
    // A port opens with an empty line: the monitor flushes what came before, right after its open.
    WaitFor([] { return false; }, std::chrono::milliseconds(300));
    // Apart, as a PLC sends them: a start string is only seen at the start of what arrives.
    for (const char* frame : {"\x02" "abc;26\x03", "\x02" "abc;27\x03", "\x02" "T\xf8rn;x=\"a;b\";26"}) {
      line.Write(frame);
      WaitFor([] { return false; }, std::chrono::milliseconds(100));
    }
    WaitFor([] { return false; }, std::chrono::milliseconds(1500));  // the last has no end: a timeout
    line.CloseFarSide();
  });
  EXPECT_EQ(r.status, 1) << "the line went away";
  EXPECT_NE(r.out.find(" <- abc  [checksum ok]\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" <- checksum error  <STX>abc;27<ETX>\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" <- timeout, the frame is not complete  <STX>T\u00f8rn;x=\"a;b\";26\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" !! the line went away: " + line.Device()), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("!! Checksum error"), std::string::npos) << "each error once";
}

TEST_F(PlcSim, MapsPortNumbersForGood) {
  EXPECT_EQ(Run({"map", "12", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"}).status, 0);
  EXPECT_EQ(qor::platform::ComPort::DevicePath(12), "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
  EXPECT_EQ(Run({"unmap", "COM12"}).status, 0);
  EXPECT_EQ(qor::platform::ComPort::DevicePath(12), "/dev/ttyS11");
  EXPECT_EQ(Run({"map", "255", "/dev/x"}).status, 0) << "the highest port number";
  EXPECT_EQ(Run({"unmap", "255"}).status, 0);
  for (auto args : std::vector<std::vector<std::string>>{{},
                                                          {"map", "0", "/dev/x"},
                                                          {"map", "x", "/dev/x"},
                                                          {"map", "256", "/dev/x"},
                                                          {"unmap", "COM256"},
                                                          {"pty", "--map", "256"},
                                                          {"pty", "--protocol", "6"},
                                                          {"pty", "--separator", ";;"},
                                                          {"pty", "--params", "9600"},
                                                          {"monitor"},
                                                          {"monitor", "COM256"},
                                                          {"monitor", "COM1", "--params", "9600;9;N;1"},
                                                          {"bogus"}})
    EXPECT_EQ(Run(args).status, 2) << ::testing::PrintToString(args);
  EXPECT_NE(Run({"map", "256", "/dev/x"}).err.find("port numbers go from 1 to 255"), std::string::npos);
  EXPECT_NE(Run({"pty", "--map", "256"}).err.find("from 1 to 255"), std::string::npos);
  for (const char* flag : {"--help", "-h"}) {
    const ToolResult help = Run({flag});
    EXPECT_EQ(help.status, 0) << flag;
    EXPECT_EQ(help.out.rfind("usage: plcsim pty", 0), 0u) << flag;
  }
}

// Every wrong command line is two lines on standard error, the problem and where to read more,
// with exit status 2 and nothing on standard output.
TEST_F(PlcSim, EveryWrongCommandLineIsTheProblemAndATryHelpLine) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;  // the first line without "plcsim: "; empty: not looked at
  };
  for (const Case& c : {Case{{}, "no command given (pty, monitor, map or unmap)"},
                        Case{{"--frobnicate"}, "unknown option --frobnicate"},
                        Case{{"bogus"}, "unknown command bogus"},
                        Case{{"map"}, ""},
                        Case{{"map", "0", "/dev/x"}, ""},
                        Case{{"unmap"}, ""},
                        Case{{"unmap", "COM256"}, ""},
                        Case{{"pty", "--protocol", "6"}, "--protocol takes a number from 1 to 5"},
                        Case{{"pty", "--bogus"}, "unknown option --bogus"},
                        Case{{"pty", "--params", "9600"}, "unknown option --params"},
                        Case{{"monitor"}, "monitor needs a DEVICE"},
                        Case{{"monitor", "COM256"}, "COM256: port numbers go from 1 to 255"},
                        Case{{"monitor", "COM1", "--params", "9600;9;N;1"}, ""}}) {
    const ToolResult r = Run(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    const std::string tryLine = "Try 'plcsim --help' for more information.\n";
    ASSERT_GT(r.err.size(), tryLine.size()) << shown;
    const std::string first = r.err.substr(0, r.err.size() - tryLine.size());
    EXPECT_EQ(r.err.substr(first.size()), tryLine) << shown << r.err;
    EXPECT_EQ(first.rfind("plcsim: ", 0), 0u) << shown << r.err;
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1) << shown << r.err;
    if (!c.problem.empty()) {
      EXPECT_EQ(first, "plcsim: " + c.problem + "\n") << shown;
    }
  }
  EXPECT_NE(Run({"--help"}).out.find("destination="), std::string::npos) << "the help says what it does";
}

// A line whose owner was killed (kill -9, the watchdog) is free for the next at once, while the
// PLC's side stays open as a virtual COM port's does; two owners at a time there never are. As a
// user other than root: root opens a line held exclusively all the same.
TEST_F(PlcSim, AKilledOwnerLeavesTheLineToTheNextButTwoNeverShareIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs plcsim as another user, which needs root";
  PtyLine line;
  ASSERT_EQ(::chmod(line.Device().c_str(), 0666), 0);
  ToolOptions nobody;
  nobody.user = 65534;
  std::string why;
  ::chmod(dir.Path().c_str(), 0755);
  const std::string plcsim = CopyForOtherUser(PLCSIM_TOOL, dir / "bin", nobody, why);
  if (plcsim.empty()) GTEST_SKIP() << why;
  const std::string busy = "plcsim: " + line.Device() + ": port in use by another program\n";

  auto first = std::make_unique<BackgroundTool>(plcsim, std::vector<std::string>{"monitor", line.Device()}, nobody);
  ASSERT_TRUE(first->WaitForErrors("watching")) << first->Errors();
  EXPECT_EQ(RunTool(plcsim, {"monitor", line.Device()}, nobody).err, busy) << "a second owner, as another user";
  EXPECT_EQ(RunTool(PLCSIM_TOOL, {"monitor", line.Device()}).err, busy) << "a second owner, as root";
  first->Stop(SIGKILL);
  first.reset();

  BackgroundTool next(plcsim, {"monitor", line.Device()}, nobody);
  ASSERT_TRUE(next.WaitForErrors("watching")) << next.Errors();
  line.Write("\x02" "Cmd;cam=1\x03");
  EXPECT_TRUE(next.WaitForOutput("<- Cmd  cam=1")) << next.Output() << next.Errors();
  EXPECT_EQ(RunTool(plcsim, {"monitor", line.Device()}, nobody).err, busy) << "still one owner";
}

TEST_F(PlcSim, AMonitorSaysWhatStopsItOpeningTheLine) {
  PtyLine line;
  registry.Map(4, line.Device());
  struct Case {
    std::string params, says;
  };
  for (const Case& c : {Case{"9600;9;N;1", "the data bits '9': not for this line"},
                        Case{"9600;8;N", "the stop bits: missing"},
                        Case{"fast;8;N;1", "the baud rate 'fast': not for this line"}}) {
    const ToolResult r = Run({"monitor", "COM4", "--params", c.params});
    EXPECT_EQ(r.status, 2) << c.params;
    EXPECT_NE(r.err.find("--params '" + c.params + "': " + c.says), std::string::npos) << r.err;
  }
  // Another program has the line.
  qor::platform::ComPort holder;
  holder.SetDevice(line.Device());
  ASSERT_EQ(holder.Open(), qor::platform::ComPort::OpenResult::Ok);
  const ToolResult busy = Run({"monitor", "COM4"});
  EXPECT_EQ(busy.status, 1);
  EXPECT_EQ(busy.err, "plcsim: " + line.Device() + ": port in use by another program\n");
}

}  // namespace
