// QorRelay as a plant runs it: the demonstration script end to end (a PLC on a pseudo-terminal,
// QorRelay without a window, a station on loopback), and the program's command line.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct ShellRun {
  int status;
  std::string output;
};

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
  ShellRun r = Shell(std::string("bash ") + EXAMPLES_DIR + "/qorrelay-demo.sh " + BUILD_DIR);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("ROUND TRIP OK"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("<- RS-232;Cmd;cam=1"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("GetVersionResponse;Version="), std::string::npos) << r.output;
}

TEST(QorRelay, AWrongOptionGivesUsageAndStatus2) {
  for (const char* args : {"--bogus", "a.ini -show", "--log", "a.ini -hide extra"}) {
    ShellRun r = Shell(std::string(QORRELAY_TOOL) + " " + args);
    EXPECT_EQ(r.status, 2) << args << ": " << r.output;
    EXPECT_NE(r.output.find("usage: QorRelay"), std::string::npos) << r.output;
  }
  EXPECT_EQ(Shell(std::string(QORRELAY_TOOL) + " --version").status, 0);
}

}  // namespace
