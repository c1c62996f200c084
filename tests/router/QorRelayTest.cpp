// QorRelay as a plant runs it: the demonstration script end to end (a PLC on a pseudo-terminal,
// QorRelay without a window, a station on loopback), and the program's command line.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct ShellRun {
  int status;
  std::string output;
};

// Reads with fread so output bytes of any value are kept, and turns the wait status into an exit
// code: -1 when the shell could not be started or did not exit normally.
ShellRun Shell(const std::string& command) {
  ShellRun r{-1, {}};
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.output.append(buf.data(), n);
  int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(QorRelay, TheDemonstrationDoesTheRoundTrip) {
  // The script gets the build folder as its argument; it must exit with 0 and print the round
  // trip, the echoed command and the version answer checked below.
  ShellRun r = Shell(std::string("bash ") + EXAMPLES_DIR + "/qorrelay-demo.sh " + BUILD_DIR);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("ROUND TRIP OK"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("<- RS-232;Cmd;cam=1"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("GetVersionResponse;Version="), std::string::npos) << r.output;
}

TEST(QorRelay, AWrongOptionGivesUsageAndStatus2) {
  // None of these command lines is accepted: each must end with status 2 and print the usage,
  // while --version alone exits with 0.
  for (const char* args : {"--bogus", "a.ini -show", "--log", "a.ini -hide extra"}) {
    ShellRun r = Shell(std::string(QORRELAY_TOOL) + " " + args);
    EXPECT_EQ(r.status, 2) << args << ": " << r.output;
    EXPECT_NE(r.output.find("usage: QorRelay"), std::string::npos) << r.output;
  }
  EXPECT_EQ(Shell(std::string(QORRELAY_TOOL) + " --version").status, 0);
}

// The examples of docs/qorrelay.md, as a user types them.
TEST(QorRelay, TheControlsDoWhatTheirDocumentedExamplesShow) {
  char pattern[] = "/tmp/qor-doc-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  // Every command starts in the new folder, so the relative line1.ini the objects are given is
  // created there and read back by cat below.
  const std::string run = "cd " + folder + " && " + QORINVOKE_TOOL + " ";
  ShellRun tags = Shell(run + "QorRelay.TagDepot 'put IniFile = \"line1.ini\"' "
                        "'call WriteBool(\"QorRelay.ActivateRS232\", true)' 'call ReadInteger(\"QorRelay.Width\", 532)' "
                        "'call Prepare(\"Port\")'");
  EXPECT_EQ(tags.status, 0) << tags.output;
  // ReadInteger's default of 532 comes back typed as I4.
  EXPECT_NE(tags.output.find("I4 532"), std::string::npos) << tags.output;
  ShellRun grid = Shell(run + "QorRelay.RouteGrid 'put IniFile = \"line1.ini\"' "
                        "'call AddRoute(\"cam=1\", \"127.0.0.1:7801\")' 'call Lookup(\"cam=1\", empty, empty)'");
  EXPECT_EQ(grid.status, 0) << grid.output;
  EXPECT_NE(grid.output.find("BSTR \"127.0.0.1:7801\""), std::string::npos) << grid.output;
  ShellRun link = Shell(run + "--events 1 QorRelay.NetLink2 'put IniFile = \"line1.ini\"' "
                        "'put Root = \"RouterOutNetLink\"' 'call Activate(true)' "
                        "'call Send(\"destination=127.0.0.1:1:Cmd;cam=1\")'");
  EXPECT_EQ(link.status, 0) << link.output;
  ShellRun text = Shell("cat " + folder + "/line1.ini");
  // The file must hold what the commands set, each under its section, including the NetLink2
  // root's section with an empty LocalComputerAndPortName and the route added to the grid.
  EXPECT_NE(text.output.find("[QorRelay]\nActivateRS232=true\n"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("[RouterOutNetLink]\nLocalComputerAndPortName=\n"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("Routes\\1\\Destination=127.0.0.1:7801"), std::string::npos) << text.output;
  std::filesystem::remove_all(folder);
}

}  // namespace
