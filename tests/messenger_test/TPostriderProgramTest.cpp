// The program as a script runs it: its command line, and two copies started crossed, offscreen,
// exchanging messages over loopback, their log lines read from standard output and their counters
// from the line they write when a signal ends them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "../common/ChildProcess.h"
#include "../common/Loopback.h"
#include "../common/TestCertificates.h"
#include "ToolRun.h"

namespace qor::tpostrider::test {
namespace {

using qor::testing::FreePort;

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
    qor::testing::HeldPort holdA, holdB;  // two different ports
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

// The same over TLS, each copy with its certificate from one CA given on the command line; a key
// others may read stops the program at the start instead of running in plain text.
TEST(TPostriderProgram, TwoCopiesTalkOverTlsFromTheCommandLine) {
  tools::testing::TempDir dir;
  qor::testing::TestPki pki(dir.Path());
  const std::string ca = pki.MakeCa("plant-ca");
  auto a = pki.Issue(ca, "station-a", {{"station-a"}, {"127.0.0.1"}});
  auto b = pki.Issue(ca, "station-b", {{"station-b"}, {"127.0.0.1"}});
  uint16_t pa = 0, pb = 0;
  {
    qor::testing::HeldPort holdA, holdB;
    pa = holdA.Port();
    pb = holdB.Port();
  }
  const std::string la = "127.0.0.1:" + std::to_string(pa), lb = "127.0.0.1:" + std::to_string(pb);
  BackgroundTool receiver(kProgram, {"--local", la, "--remote", lb, "--tls-cert", a.certificate, "--tls-key", a.key,
                                     "--tls-ca", ca});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!qor::testing::Listening(pa) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  BackgroundTool sender(kProgram, {"--local", lb, "--remote", la, "--message", "Cmd;cam=1", "--autosend", "100",
                                   "--tls-cert", b.certificate, "--tls-key", b.key, "--tls-ca", ca});
  ASSERT_TRUE(receiver.WaitForOutput("1\t" + lb + "\tCmd;cam=1\n")) << receiver.Errors() << sender.Output();
  ASSERT_TRUE(sender.WaitForOutput("2\tOnAck\tMsQueue : ")) << sender.Errors();
  EXPECT_EQ(sender.Stop(), 0);
  EXPECT_EQ(receiver.Stop(), 0);
  EXPECT_EQ(Counters(sender.Output())["Error"], 0u) << sender.Output();

  ASSERT_EQ(::chmod(a.key.c_str(), 0644), 0);
  ToolResult open = RunTool(kProgram, {"--local", la, "--tls-cert", a.certificate, "--tls-key", a.key, "--tls-ca", ca});
  EXPECT_EQ(open.status, 1);
  EXPECT_NE(open.err.find("TPostrider: TLS cannot be used: the key file " + a.key + " may be read by others"),
            std::string::npos)
      << open.err;
}

// A copy of the program started with its standard output and error in files, and its process id
// for its memory and for signals. `blocked`: signals the child starts with blocked, as some
// supervisors start their children.
class Started : public qor::testing::ChildProcess {
 public:
  Started(const std::string& folder, std::vector<std::string> args, std::vector<int> blocked = {})
      : ChildProcess(folder + "/out", folder + "/err", WithProgram(std::move(args)),
                     {.blocked = std::move(blocked), .set = {{"LC_ALL", "C.UTF-8"}}, .unset = {}}) {}
  std::string Output() const { return StandardOutput(); }
  std::string Errors() const { return StandardError(); }
  std::uintmax_t OutputSize() const {
    std::ifstream in(OutputPath(), std::ios::binary | std::ios::ate);
    return in ? static_cast<std::uintmax_t>(in.tellg()) : 0;
  }
  // The resident size in kB.
  long ResidentKb() const {
    std::ifstream status("/proc/" + std::to_string(Pid()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }

 private:
  static std::vector<std::string> WithProgram(std::vector<std::string> args) {
    args.insert(args.begin(), kProgram);
    return args;
  }
};

// One message to a listener as a peer sends it; the time until its acknowledgement, or nullopt
// when none came within a minute.
std::optional<std::chrono::milliseconds> Deliver(uint16_t port, const std::string& command) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval wait{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  std::optional<std::chrono::milliseconds> took;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string message = "127.0.0.1:1:" + command + '\0';
    std::size_t sent = 0;
    for (ssize_t n = 0; sent < message.size(); sent += static_cast<std::size_t>(n))
      if ((n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL)) <= 0) break;
    const auto at = std::chrono::steady_clock::now();
    char ack = 0;
    if (sent == message.size() && ::recv(fd, &ack, 1, 0) == 1 && ack == '\n')
      took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - at);
  }
  ::close(fd);
  return took;
}

TEST(TPostriderProgram, ALocalAddressThatCannotListenIsReportedAndTheProgramRuns) {
  qor::testing::HeldPort taken(true);
  BackgroundTool program(kProgram, {"--local", taken.Address()});
  EXPECT_TRUE(program.WaitForErrors("TPostrider: cannot listen at " + taken.Address() + ": port " +
                                    std::to_string(taken.Port()) + " is in use\n"))
      << program.Errors();
  EXPECT_EQ(program.Stop(), 0) << "it runs on, without a listener";
  EXPECT_EQ(Counters(program.Output()).size(), 5u) << program.Output();
}

// A signal that comes before the program can take it (here: while its parent had it blocked, so
// it is waiting the moment the program starts) still ends it through the dialog, with the
// counters line.
TEST(TPostriderProgram, ASignalBeforeTheProgramCanTakeItStillEndsItWithItsCounters) {
  tools::testing::TempDir dir;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    Started program(dir.Path(), {"--local", ":" + std::to_string(FreePort())}, {signal});
    ::kill(program.Pid(), signal);
    EXPECT_EQ(program.Wait(std::chrono::seconds(20)), 0) << signal << program.Errors();
    EXPECT_EQ(Counters(program.Output()).size(), 5u) << signal << program.Output();
  }
}

// One message of 64 MB (under the messenger's limit of 64 MiB) leaves the program as it was: the
// next messages are acknowledged at once, its memory is what it was plus the one copy of the text
// its log keeps, and a signal ends it promptly. The bounds are generous; the figures are printed.
TEST(TPostriderProgram, AHugeMessageLeavesTheProgramResponsive) {
  tools::testing::TempDir dir;
  uint16_t port = 0;
  std::unique_ptr<Started> program;
  for (int attempt = 0; attempt < 10 && !program; ++attempt) {
    port = FreePort();
    program = std::make_unique<Started>(dir.Path(), std::vector<std::string>{"--local", "127.0.0.1:" + std::to_string(port)});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!qor::testing::Listening(port) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!qor::testing::Listening(port)) program.reset();
  }
  ASSERT_TRUE(program) << "no copy listened";
  ASSERT_TRUE(Deliver(port, "Cmd;first=1"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long before = program->ResidentKb();

  constexpr std::size_t kHuge = 64'000'000;
  ASSERT_TRUE(Deliver(port, std::string(kHuge, 'x'))) << "the huge message is acknowledged";
  const std::optional<std::chrono::milliseconds> rightBehind = Deliver(port, "Cmd;behind=1");
  ASSERT_TRUE(rightBehind);
  // Once its line is out, the program is done with it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (program->OutputSize() < kHuge && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::chrono::milliseconds slowest{0};
  for (int i = 0; i < 5; ++i) {
    const std::optional<std::chrono::milliseconds> took = Deliver(port, "Cmd;after=" + std::to_string(i));
    ASSERT_TRUE(took) << i;
    slowest = std::max(slowest, *took);
  }
  const long after = program->ResidentKb();
  const auto stopAt = std::chrono::steady_clock::now();
  ::kill(program->Pid(), SIGTERM);
  const int status = program->Wait(std::chrono::seconds(30));
  const auto stopped = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopAt);
  std::printf("after a 64 MB message: the next one acknowledged in %lld ms, later ones in at most %lld ms; "
              "memory %ld kB before, %ld kB after; SIGTERM ended it in %lld ms\n",
              static_cast<long long>(rightBehind->count()), static_cast<long long>(slowest.count()), before, after,
              static_cast<long long>(stopped.count()));
  std::fflush(stdout);
  EXPECT_LT(slowest.count(), 2000) << "a small message waits for no repaint of the huge one";
  EXPECT_EQ(status, 0);
  EXPECT_LT(stopped.count(), 5000);
#if defined(__SANITIZE_ADDRESS__)
  std::printf("the memory bound is not checked under AddressSanitizer (its quarantine keeps freed memory)\n");
#else
  EXPECT_LT(after, 2 * before + static_cast<long>(kHuge / 1024)) << "kB; the log keeps one copy of the text";
#endif
  const std::string out = program->Output();
  EXPECT_NE(out.find("\tCmd;after=4\n"), std::string::npos);
  EXPECT_EQ(Counters(out)["Recv"], 8u);
}

}  // namespace
}  // namespace qor::tpostrider::test
