#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../common/Loopback.h"
#include "ToolRun.h"

using namespace qor::tools::testing;

namespace {

// A free port below the ephemeral range, taken as the other suites take theirs (a port numbered after
// the process could be a neighbouring test process's port).
std::string Port() { return std::to_string(qor::testing::FreePort()); }

// A free port whose next one is free too (the demo takes PORT and PORT+1).
uint16_t TwoPorts() {
  uint16_t first = qor::testing::FreePort();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const uint16_t second = qor::testing::FreePort();
    if (second == first + 1) break;
    first = second;
  }
  return first;
}

ToolResult Postrider(const std::vector<std::string>& args) { return RunTool(POSTRIDER_TOOL, args); }

// A listening socket of the test's own on a loopback port the system picks (a port of a fixed
// number may be in use by another test or linger in TIME_WAIT); its number, or empty.
std::string ListeningOnLoopback(int& fd, int backlog) {
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    return {};
  return std::to_string(ntohs(addr.sin_port));
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(PostriderTool, TwoProcessesExchangeMessagesBothWays) {
  std::string a = ":" + Port(), b = ":" + Port();
  BackgroundTool la(POSTRIDER_TOOL, {"listen", a}), lb(POSTRIDER_TOOL, {"listen", b, "--echo"});
  ASSERT_TRUE(la.WaitForErrors("listening on")) << la.Errors();
  ASSERT_TRUE(lb.WaitForErrors("listening on")) << lb.Errors();
  ToolResult sent = Postrider({"send", "127.0.0.1" + b, "hello b", "--from", a, "--timeout", "5"});
  ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
  // b echoes to a; a prints it.
  EXPECT_TRUE(la.WaitForOutput("127.0.0.1" + b + "\thello b\n")) << la.Output();
  EXPECT_EQ(lb.Output(), "127.0.0.1" + a + "\thello b\n");
  EXPECT_EQ(Postrider({"send", "127.0.0.1:1", "nobody", "--timeout", "2"}).status, 1) << "refused: MessageError";
}

// A message may claim to come from the listener itself; echoing it would loop without end.
TEST(PostriderTool, EchoNeverAnswersTheListenersOwnAddress) {
  std::string own = Port(), elsewhere = Port();
  BackgroundTool listener(POSTRIDER_TOOL, {"listen", ":" + own, "--echo"});
  ASSERT_TRUE(listener.WaitForErrors("listening on")) << listener.Errors();
  const std::vector<std::string> forged = {"127.0.0.1:" + own, "LocalHost:" + own, "127.0.0.2:" + own,
                                           "0.0.0.0:" + own, "2130706433:" + own};
  for (const std::string& from : forged)
    ASSERT_EQ(Postrider({"send", "127.0.0.1:" + own, "from " + from, "--from", from, "--timeout", "5"}).status, 0);
  // Nobody listens at `elsewhere`: that echo fails, quietly for the listener.
  ASSERT_EQ(Postrider({"send", "127.0.0.1:" + own, "last", "--from", ":" + elsewhere, "--timeout", "5"}).status, 0);
  ASSERT_TRUE(listener.WaitForOutput("\tlast\n"));
  std::string out = listener.Output();
  for (const std::string& from : forged) {
    EXPECT_EQ(Count(out, "\tfrom " + from + "\n"), 1u) << from << " was echoed back to the listener:\n"
                                                       << out.substr(0, 2000);
    EXPECT_NE(listener.Errors().find("postrider: not echoing to this listener's own address " + from + "\n"),
              std::string::npos)
        << listener.Errors();
  }
}

// A peer's line breaks and tabs cannot forge output lines; texts print in the locale's set.
TEST(PostriderTool, ListenPrintsOneEscapedLinePerMessageInTheLocale) {
  std::string own = Port(), from = Port();
  BackgroundTool listener(POSTRIDER_TOOL, {"listen", ":" + own});
  ASSERT_TRUE(listener.WaitForErrors("listening on")) << listener.Errors();
  ASSERT_EQ(Postrider({"send", "127.0.0.1:" + own, "Tromsø\n127.0.0.1:1\tforged\\", "--from", ":" + from}).status, 0);
  ToolResult lost = Postrider({"send", "127.0.0.1:" + own, "Ω", "--from", ":" + from});
  ASSERT_EQ(lost.status, 0);
  EXPECT_EQ(lost.err, "postrider: warning: Windows-1252 cannot hold every character of \"Ω\"; each such character "
                      "became \"?\"\n");
  ASSERT_TRUE(listener.WaitForOutput("\t?\n"));
  EXPECT_EQ(listener.Output(), "127.0.0.1:" + from + "\tTromsø\\n127.0.0.1:1\\tforged\\\\\n127.0.0.1:" + from + "\t?\n");
}

TEST(PostriderTool, RefusesABadTimeOutAsAWrongCommandLine) {
  for (const char* bad : {"abc", "-1", "1.5", "", "99999999999"}) {
    ToolResult r = Postrider({"send", "127.0.0.1:1", "x", "--timeout", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.err, std::string("postrider: --timeout takes a whole number of seconds (0: no time-out), not ") + bad +
                         "\nTry 'postrider --help' for more information.\n");
  }
}

// send's addresses are checked as listen's is: a wrong one is a wrong command line.
TEST(PostriderTool, SendRefusesAnAddressWithoutAPort) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"send", "127.0.0.1", "x"}, "cannot send to 127.0.0.1: not an address; write COMPUTER:PORT with a port from 1 to 65535"},
      {{"send", "127.0.0.1:0", "x"}, "cannot send to 127.0.0.1:0: not an address; write COMPUTER:PORT with a port from 1 to 65535"},
      {{"send", ":5000", "x"}, "cannot send to :5000: not an address; write COMPUTER:PORT with a port from 1 to 65535"},
      {{"send", "127.0.0.1:1", "x", "--from", "5002"},
       "--from 5002 is not an address; write :PORT or COMPUTER:PORT with a port from 1 to 65535"},
  };
  for (const Case& c : cases) {
    ToolResult r = Postrider(c.args);
    EXPECT_EQ(r.status, 2) << c.args[1];
    EXPECT_EQ(r.err, "postrider: " + c.problem + "\nTry 'postrider --help' for more information.\n");
    EXPECT_EQ(r.out, "");
  }
}

// MessageError says why on standard error: nobody listening, or no acknowledgement in time from a
// station that takes the connection and never answers.
TEST(PostriderTool, MessageErrorSaysWhy) {
  ToolResult refused = Postrider({"send", "127.0.0.1:1", "x", "--timeout", "5"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out.rfind("MessageError id=1 ", 0), 0u) << refused.out;
  EXPECT_EQ(refused.err, "postrider: no acknowledgement from 127.0.0.1:1: connection refused\n");
  // A destination tag sends the text elsewhere, and that station is the one explained.
  ToolResult elsewhere = Postrider({"send", "127.0.0.1:1", "destination=127.0.0.1:2:x", "--timeout", "5"});
  EXPECT_EQ(elsewhere.status, 1);
  EXPECT_EQ(elsewhere.err, "postrider: no acknowledgement from 127.0.0.1:2: connection refused\n");
  EXPECT_NE(Postrider({"--help"}).out.find("destination=COMPUTER:PORT:"), std::string::npos) << "the help says so";

  int fd = -1;
  const std::string port = ListeningOnLoopback(fd, 4);  // connections complete in the backlog; nothing is ever read
  ASSERT_FALSE(port.empty());
  ToolResult silent = Postrider({"send", "127.0.0.1:" + port, "x", "--timeout", "1"});
  ::close(fd);
  EXPECT_EQ(silent.status, 1);
  EXPECT_EQ(silent.err, "postrider: no acknowledgement from 127.0.0.1:" + port + ": none came within 1 s\n");
}

TEST(PostriderTool, SaysWhyItCannotListen) {
  ToolResult bad = Postrider({"listen", "5000"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "postrider: cannot listen on 5000: not an address; write :PORT or COMPUTER:PORT with a port "
                     "from 1 to 65535\nTry 'postrider --help' for more information.\n");

  // The port taken by a listening socket of the test's own, on loopback.
  int fd = -1;
  const std::string port = ListeningOnLoopback(fd, 1);
  ASSERT_FALSE(port.empty());
  ToolResult inUse = Postrider({"listen", ":" + port});
  ::close(fd);
  EXPECT_EQ(inUse.status, 1);
  EXPECT_EQ(inUse.err, "postrider: cannot listen on :" + port + ": port " + port + " is in use\n");
}

// The documented demo shows what it says: each message reaches the echoing station, and its echo
// comes back to the station the message names as its sender.
TEST(PostriderTool, TheDemoShowsTheRoundTrip) {
  ToolOptions options;
  options.env.push_back(std::string("POSTRIDER=") + POSTRIDER_TOOL);  // this build's tool, whichever build runs
  const uint16_t port = TwoPorts();
  ToolResult r = RunTool("/bin/bash", {std::string(EXAMPLES_DIR) + "/messenger-demo.sh", std::to_string(port)}, options);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string a = qor::testing::LoopbackAddress(port), b = qor::testing::LoopbackAddress(port + 1);
  for (const char* text : {"Cmd;cam=1", "Status;line=4"}) {
    EXPECT_NE(r.out.find("A received from " + b + "\t" + text + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("B received from " + a + "\t" + text + "\n"), std::string::npos) << r.out;
  }
  EXPECT_NE(r.out.find("ROUND TRIP OK"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("no computer:port"), std::string::npos) << r.err;
}

}  // namespace
