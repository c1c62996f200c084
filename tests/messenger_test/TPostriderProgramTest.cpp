// The program as a script runs it: its command line, and two copies started crossed, offscreen,
// exchanging messages over loopback, their log lines read from standard output and their counters
// from the line they write when a signal ends them.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "../common/Loopback.h"
#include "Loopback.h"
#include "ToolRun.h"

namespace qor::tpostrider::test {
namespace {

using tools::testing::BackgroundTool;
using tools::testing::RunTool;
using tools::testing::ToolResult;

const std::string kProgram = TPOSTRIDER_TOOL;

TEST(TPostriderProgram, WrongValuesPrintTheUsageOnStandardErrorAndExitTwo) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--timeout", "0"}, {"--timeout", "1001"}, {"--autosend", "soon"},
                                             {"--local", "7700"}, {"--remote"}, {"--bogus"}, {"stray"}}) {
    ToolResult r = RunTool(kProgram, args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find("TPostrider: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: TPostrider"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  ToolResult help = RunTool(kProgram, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: TPostrider", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  ToolResult version = RunTool(kProgram, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("TPostrider ", 0), 0u) << version.out;
}

// How many lines of `out` begin with `prefix`.
std::size_t Lines(const std::string& out, const std::string& prefix) {
  std::istringstream in(out);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) ++n;
  return n;
}

// The counters' line, the last one a copy writes.
std::map<std::string, unsigned long> Counters(const std::string& out) {
  std::map<std::string, unsigned long> counters;
  std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
  static const std::regex pair(R"((\w+)=(\d+))");
  for (auto it = std::sregex_iterator(last.begin(), last.end(), pair); it != std::sregex_iterator(); ++it)
    counters[(*it)[1]] = std::stoul((*it)[2]);
  return counters;
}

TEST(TPostriderProgram, TwoCrossedCopiesExchangeMessagesAndEndOnASignalWithTheirCounters) {
  uint16_t pa = 0, pb = 0;
  {
    LoopbackPort holdA, holdB;  // two different ports
    pa = holdA.Port();
    pb = holdB.Port();
  }
  const std::string a = "127.0.0.1:" + std::to_string(pa), b = "127.0.0.1:" + std::to_string(pb);
  BackgroundTool receiver(kProgram, {"--local", a, "--remote", b});
  // The sender's first message must find the receiver listening, or it fails and counts as an error.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!qor::testing::Listening(pa) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  BackgroundTool sender(kProgram, {"--local", b, "--remote", a, "--message", "Cmd;cam=1", "--autosend", "50"});
  ASSERT_TRUE(receiver.WaitForOutput("1\t" + b + "\tCmd;cam=1\n")) << receiver.Errors();
  ASSERT_TRUE(sender.WaitForOutput("2\tOnAck\tMsQueue : ")) << sender.Errors();

  EXPECT_EQ(sender.Stop(), 0);
  EXPECT_EQ(receiver.Stop(), 0);
  const std::string got = receiver.Output(), sent = sender.Output();
  auto r = Counters(got), s = Counters(sent);
  ASSERT_EQ(r.size(), 5u) << got;
  ASSERT_EQ(s.size(), 5u) << sent;
  EXPECT_EQ(r["Recv"], Lines(got, "1\t" + b + "\tCmd;cam=1"));
  EXPECT_GE(r["Recv"], 1u);
  EXPECT_EQ(r["Sent"] + r["Ack"] + r["Error"] + r["QueueWarning"], 0u);
  EXPECT_EQ(s["Ack"], Lines(sent, "2\tOnAck\t"));
  EXPECT_GE(s["Sent"], s["Ack"]);
  EXPECT_GE(s["Ack"], 1u);
  EXPECT_EQ(s["Recv"], 0u);
  EXPECT_EQ(s["Error"], 0u) << "the sender went first, taking what was on its way with it";
}

}  // namespace
}  // namespace qor::tpostrider::test
