// QorRelay as a program, offscreen, between a PLC on a pseudo-terminal and postrider stations on
// loopback: routing, a station that is down, the command interface, reloading and stopping on a
// signal, and a PLC line that goes away and comes back.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "../common/Loopback.h"
#include "../common/PtyLine.h"

namespace {

using qor::testing::FreePort;
using qor::testing::PtyLine;
const auto& Address = qor::testing::LoopbackAddress;
using qor::testing::ScopedRegistry;
using qor::testing::WaitFor;
using namespace std::chrono_literals;


std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A child process with its standard output (and error) in a file.
class Process {
 public:
  Process(const std::string& output, std::vector<std::string> args) : output_(output) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!std::freopen(output.c_str(), "w", stdout) || !std::freopen((output + ".err").c_str(), "w", stderr))
        ::_exit(126);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // What it wrote to standard output, then to standard error.
  std::string Output() const { return ReadFile(output_) + ReadFile(output_ + ".err"); }
  pid_t Pid() const { return pid_; }
  std::string StandardOutput() const { return ReadFile(output_); }
  void Signal(int s) { ::kill(pid_, s); }
  // The exit status, or -1 when it did not end in time.
  int Wait(std::chrono::milliseconds most = 10s) {
    const auto until = std::chrono::steady_clock::now() + most;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(10000);
    }
    return -1;
  }

 private:
  std::string output_;
  pid_t pid_ = -1;
};

class RelayProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_router";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    char pattern[] = "/tmp/qor-relay-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    ini_ = folder_ + "/line1.ini";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::unique_ptr<Process> Station(uint16_t port, const char* name) {
    auto p = std::make_unique<Process>(folder_ + "/" + name + ".log",
                                       std::vector<std::string>{POSTRIDER_TOOL, "listen", Address(port), "--echo"});
    EXPECT_TRUE(WaitFor([&] { return p->Output().find("listening") != std::string::npos; }));
    return p;
  }
  std::unique_ptr<Process> Relay(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{QORRELAY_TOOL, ini_};
    for (auto& e : extra) args.push_back(e);
    args.push_back("--log");
    args.push_back("-");
    auto p = std::make_unique<Process>(folder_ + "/relay.log", args);
    EXPECT_TRUE(WaitFor([&] { return p->Output().find("started") != std::string::npos; }, 10s))
        << p->Output() << ReadFile(folder_ + "/relay.log.err");
    return p;
  }
  // Frames from the PLC's side, gathered until `text` has come.
  bool PlcReceives(PtyLine& line, const std::string& text, std::chrono::milliseconds most = 5s) {
    return WaitFor([&] { return (plcIn_ += line.Take()).find(text) != std::string::npos; }, most);
  }
  // A command to QorRelay's command interface; the answer comes to a listener of ours, kept for the
  // whole test. What the listener has received since the question.
  std::string AskCommandInterface(uint16_t cmd, const std::string& text) {
    if (!replies_) {
      reply_ = FreePort();
      replies_ = std::make_unique<Process>(folder_ + "/reply.log",
                                           std::vector<std::string>{POSTRIDER_TOOL, "listen", Address(reply_)});
      EXPECT_TRUE(WaitFor([&] { return replies_->Output().find("listening") != std::string::npos; }));
    }
    const std::size_t before = replies_->StandardOutput().size();
    Process send(folder_ + "/send.log",
                 {POSTRIDER_TOOL, "send", Address(cmd), text, "--from", Address(reply_), "--timeout", "5"});
    send.Wait();
    WaitFor([&] { return replies_->StandardOutput().find("Response", before) != std::string::npos; }, 5s);
    return replies_->StandardOutput().substr(before);
  }

  std::unique_ptr<Process> replies_;
  uint16_t reply_ = 0;
  std::string folder_, ini_, plcIn_;
};

TEST_F(RelayProcessTest, RoutesAnswersReloadsAndStopsAsAServiceWould) {
  ScopedRegistry registry;
  auto plc = std::make_unique<PtyLine>();
  registry.Map(9, plc->Device());
  const uint16_t a = FreePort(), b = FreePort(), dead = FreePort(), out = FreePort(), cmd = FreePort();
  auto stationA = Station(a, "a");
  auto stationB = Station(b, "b");
  std::ofstream(ini_) << "[QorRelay]\nActivateTCPIPOut=true\nActivateTCPIPCmdInt=true\nRouteMsgWORoutingInfo=false\n"
                         "[SerialLink]\nPortNo=9\n"
                         "[RouterOutNetLink]\nLocalComputerAndPortName="
                      << Address(out) << "\nRemoteComputerAndPortName=" << Address(a)
                      << "\n[CmdInterfaceNetLink]\nLocalComputerAndPortName=" << Address(cmd)
                      << "\n[RouteGrid]\nRoutes\\size=3\nRoutes\\1\\Key=cam=1\nRoutes\\1\\Destination=" << Address(a)
                      << "\nRoutes\\2\\Key=cam=2\nRoutes\\2\\Destination=" << Address(b)
                      << "\nRoutes\\3\\Key=cam=3\nRoutes\\3\\Destination=" << Address(dead) << "\n";
  auto relay = Relay({"-hide"});

  // Two pairs, two stations: each echo comes back onto the line.
  plc->Write("\x02" "Cmd;cam=1;cam=2\x03");
  ASSERT_TRUE(PlcReceives(*plc, "\x02" "Cmd;cam=1;cam=2\x03" "\x02" "Cmd;cam=1;cam=2\x03")) << relay->Output();
  EXPECT_NE(stationB->Output().find("Cmd;cam=1;cam=2"), std::string::npos);

  // A station that is down: one warning naming it; the others are served all the same.
  plc->Write("\x02" "Cmd;cam=3\x03");
  plc->Write("\x02" "Next;cam=1\x03");
  ASSERT_TRUE(PlcReceives(*plc, "Next;cam=1"));
  ASSERT_TRUE(WaitFor([&] { return relay->Output().find("Could not deliver") != std::string::npos; }, 70s));
  const std::string log = relay->Output();
  const std::string warning = "TCP/IP communication;Could not deliver to " + Address(dead) + ": Cmd;cam=3";
  EXPECT_NE(log.find(warning), std::string::npos) << log;
  EXPECT_EQ(log.find(warning), log.rfind(warning)) << log;

  // Hidden at start; the command interface shows it again.
  std::string answer = AskCommandInterface(cmd, "Show;Value=Status");
  EXPECT_NE(answer.find("ShowResponse;Status=Hidden"), std::string::npos) << answer;
  answer = AskCommandInterface(cmd, "Show;Value=Normal");
  EXPECT_NE(answer.find("ShowResponse;Status=Visible"), std::string::npos) << answer << relay->Output();

  // The PLC's line goes away and comes back under its number: served again without a restart.
  plc->CloseFarSide();
  WaitFor([] { return false; }, 300ms);
  plc = std::make_unique<PtyLine>();
  registry.Map(9, plc->Device());
  WaitFor([] { return false; }, 2500ms);  // the link tries every two seconds
  plcIn_.clear();
  plc->Write("\x02" "Back;cam=1\x03");
  ASSERT_TRUE(PlcReceives(*plc, "Back;cam=1", 8s)) << relay->Output();

  // SIGHUP reads the file again: cam=1 now goes to b.
  {
    std::string text = ReadFile(ini_);
    std::size_t at = text.find("Routes\\1\\Destination=" + Address(a));
    ASSERT_NE(at, std::string::npos);
    text.replace(at, ("Routes\\1\\Destination=" + Address(a)).size(), "Routes\\1\\Destination=" + Address(b));
    std::ofstream(ini_) << text;
  }
  relay->Signal(SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return relay->Output().find("Reloading") != std::string::npos; }));
  plc->Write("\x02" "Moved;cam=1\x03");
  ASSERT_TRUE(WaitFor([&] { return stationB->Output().find("Moved;cam=1") != std::string::npos; }));

  // SIGTERM: no question, settings saved, exit 0.
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0) << ReadFile(folder_ + "/relay.log.err");
  const std::string saved = ReadFile(ini_);
  // The window's width as it was (532, or more where the machine's fonts need more room).
  const std::size_t width = saved.find("\nWidth=");
  ASSERT_NE(width, std::string::npos) << saved;
  EXPECT_GE(std::atoi(saved.c_str() + width + 7), 532) << saved;
  EXPECT_NE(saved.find("Routes\\1\\Destination=" + Address(b)), std::string::npos) << saved;
}

TEST_F(RelayProcessTest, AGarbageSettingsFileIsReportedClearlyAndLeftAsItWas) {
  const std::string garbage("\x7f" "ELF\x02\x01\x01\0\0\0binary", 17);
  { std::ofstream(ini_, std::ios::binary) << garbage; }
  auto relay = Relay();
  const std::string log = relay->Output();
  EXPECT_NE(log.find("0;"), std::string::npos) << log;
  EXPECT_NE(log.find("Settings;the settings file " + ini_ + " holds binary data (not an ini file); using defaults"),
            std::string::npos)
      << log;
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
  EXPECT_EQ(ReadFile(ini_), garbage);  // never overwritten, also not by the save at the end
}

TEST_F(RelayProcessTest, LogWritesTheEventLogsFile) {
  std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\n";
  const std::string events = folder_ + "/events.log";
  Process relay(folder_ + "/relay.log", {QORRELAY_TOOL, ini_, "-hide", "--log", events});
  ASSERT_TRUE(WaitFor([&] { return ReadFile(events).find("QorRelay started") != std::string::npos; }, 10s))
      << relay.Output();
  relay.Signal(SIGTERM);
  EXPECT_EQ(relay.Wait(), 0);
  EXPECT_EQ(ReadFile(events).rfind("1;", 0), 0u) << ReadFile(events);
}

// The process's resident memory in kB.
long ResidentKb(pid_t pid) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// One message on the messenger's wire: the text and a zero byte; true when acknowledged.
// Writes bytes to a port from a client bound to `from` (another address of 127/8 is another machine
// to the relay) and says whether they were acknowledged.
bool SendRaw(uint16_t port, const std::string& bytes, const char* from = "127.0.0.1", const char* to = "127.0.0.1") {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &self.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, to, &a.sin_addr);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  for (std::size_t at = 0; ok && at < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) ok = false;
    at += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  char ack = 0;
  ok = ok && ::read(fd, &ack, 1) == 1;
  ::close(fd);
  return ok;
}

TEST_F(RelayProcessTest, AFloodToOneStationArrivesOnceInOrderWithBoundedMemoryAndHostilePeersChangeNothing) {
  ScopedRegistry registry;
  PtyLine plc;
  registry.Map(9, plc.Device());
  const uint16_t station = FreePort(), out = FreePort(), cmd = FreePort();
  Process receiver(folder_ + "/station.log", {POSTRIDER_TOOL, "listen", Address(station)});
  ASSERT_TRUE(WaitFor([&] { return receiver.Output().find("listening") != std::string::npos; }));
  std::ofstream(ini_) << "[QorRelay]\nActivateTCPIPOut=true\nActivateTCPIPCmdInt=true\nRouteMsgWORoutingInfo=false\n"
                         "SendUnknownCmdResponse=true\n[SerialLink]\nPortNo=9\n[RouterOutNetLink]\nLocalComputerAndPortName="
                      << Address(out) << "\n[CmdInterfaceNetLink]\nLocalComputerAndPortName=" << Address(cmd)
                      << "\n[RouteGrid]\nRoutes\\size=1\nRoutes\\1\\Key=cam=1\nRoutes\\1\\Destination="
                      << Address(station) << "\n";
  auto relay = Relay();
  const long before = ResidentKb(relay->Pid());

  constexpr int kPackets = 10000;
  std::string burst;
  for (int i = 0; i < kPackets; ++i) burst += "\x02" "Cmd;cam=1;n=" + std::to_string(i) + "\x03";
  plc.Write(burst);
  long peak = before;
  ASSERT_TRUE(WaitFor(
      [&] {
        peak = std::max(peak, ResidentKb(relay->Pid()));
        return receiver.StandardOutput().find("n=" + std::to_string(kPackets - 1) + "\n") != std::string::npos;
      },
      120s));
  // Every packet once, in order.
  std::istringstream lines(receiver.StandardOutput());
  int next = 0;
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find("Cmd;cam=1;n=");
    if (at == std::string::npos) continue;
    ASSERT_EQ(line.substr(at + 12), std::to_string(next)) << "out of order or twice";
    ++next;
  }
  EXPECT_EQ(next, kPackets);
  std::printf("QorRelay's memory: %ld kB before the flood, %ld kB at its peak\n", before, peak);
  std::fflush(stdout);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed memory in quarantine (256 MB) and adds shadow and redzones: the
  // process's size says nothing about the relay's here.
  std::printf("the memory bound is not checked under AddressSanitizer\n");
#else
  EXPECT_LT(peak - before, 64 * 1024) << "kB more at the peak than before the flood";
#endif
  EXPECT_NE(relay->Output().find("messages wait for " + Address(station)), std::string::npos);  // reported

  // A command interface peer sending a 1 MB text and garbage: answered or refused, nothing else.
  std::string big = "127.0.0.1:1:GetVersion;x=" + std::string(1 << 20, 'A');
  big.push_back('\0');
  SendRaw(cmd, big);
  SendRaw(cmd, std::string("\x01\xff\x00", 3));
  SendRaw(cmd, std::string(3000, ':') + '\0');
  EXPECT_NE(AskCommandInterface(cmd, "GetVersion").find("GetVersionResponse;Version="), std::string::npos);
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
}

// Megabyte texts on the command interface, as any peer may send them: the window shows them cut,
// so the relay stays responsive (each repaint used to lay out every such text whole, for half a
// second apiece), its memory comes back and a signal ends it promptly. The bounds are generous;
// the figures are printed.
TEST_F(RelayProcessTest, MegabyteTextsOnTheCommandInterfaceLeaveTheRelayResponsive) {
  const uint16_t cmd = FreePort();
  std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\nActivateTCPIPCmdInt=true\nConfirmClose=false\n"
                         "[CmdInterfaceNetLink]\nLocalComputerAndPortName="
                      << Address(cmd) << "\n";
  auto relay = Relay();
  ASSERT_TRUE(WaitFor([&] { return qor::testing::Listening(cmd); }));
  auto message = [](const std::string& text) { return "127.0.0.1:1:" + text + '\0'; };
  auto timed = [&](const std::string& text) {
    const auto at = std::chrono::steady_clock::now();
    EXPECT_TRUE(SendRaw(cmd, message(text))) << text.substr(0, 40);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - at);
  };
  ASSERT_TRUE(SendRaw(cmd, message("Cmd;first=1")));
  ::usleep(300000);
  const long before = ResidentKb(relay->Pid());

  constexpr int kTexts = 5;
  constexpr std::size_t kMegabyte = 1 << 20;
  ASSERT_TRUE(SendRaw(cmd, message("Cmd;x=" + std::string(kMegabyte, 'A'))));
  const std::chrono::milliseconds rightBehind = timed("Cmd;behind=1");
  for (int i = 1; i < kTexts; ++i) ASSERT_TRUE(SendRaw(cmd, message("Cmd;x=" + std::string(kMegabyte, 'A'))));
  // The event log's lines come out as --log - writes them: once all are out, the relay is done.
  ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().size() > kTexts * kMegabyte; }, 60s));
  std::chrono::milliseconds slowest{0};
  for (int i = 0; i < 5; ++i) slowest = std::max(slowest, timed("Cmd;after=" + std::to_string(i)));
  const long after = ResidentKb(relay->Pid());
  const auto stopAt = std::chrono::steady_clock::now();
  relay->Signal(SIGTERM);
  const int status = relay->Wait(30s);
  const auto stopped = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopAt);
  std::printf("after a 1 MB text on the command interface: the next text acknowledged in %lld ms; after %d of them, "
              "later ones in at most %lld ms; memory %ld kB before, %ld kB after; SIGTERM ended it in %lld ms\n",
              static_cast<long long>(rightBehind.count()), kTexts, static_cast<long long>(slowest.count()), before,
              after, static_cast<long long>(stopped.count()));
  std::fflush(stdout);
  EXPECT_LT(slowest.count(), 2000) << "a small text waits for no repaint of the big ones";
  EXPECT_EQ(status, 0);
  EXPECT_LT(stopped.count(), 5000);
#if !defined(__SANITIZE_ADDRESS__)  // its quarantine keeps freed memory
  EXPECT_LT(after, 2 * before) << "kB";
#endif
}

// How many lines of `text` hold `part`.
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// One packet ends a loop at once: a From naming the relay's own command interface or input, and the
// relay's own answers coming back, give one line each and then nothing.
TEST_F(RelayProcessTest, APacketClaimingTheRelaysOwnAddressStartsNoLoop) {
  const uint16_t in = FreePort(), cmd = FreePort();
  std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\nActivateTCPIPIn=true\nActivateTCPIPCmdInt=true\n"
                         "RouteMsgWORoutingInfo=false\nSendUnknownCmdResponse=true\n[RouterInNetLink]\n"
                         "LocalComputerAndPortName="
                      << Address(in) << "\n[CmdInterfaceNetLink]\nLocalComputerAndPortName=" << Address(cmd) << "\n";
  auto relay = Relay();
  struct Case {
    uint16_t port;
    std::string from;
  };
  const Case cases[] = {{cmd, Address(cmd)}, {in, Address(in)}, {cmd, "localhost:" + std::to_string(cmd)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    const std::size_t before = relay->StandardOutput().size();
    ASSERT_TRUE(SendRaw(c.port, c.from + ":Foo" + std::string(1, '\0')));
    ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().find("own address", before) != std::string::npos; }));
    WaitFor([] { return false; }, 500ms);
    const std::string settled = relay->StandardOutput();
    WaitFor([] { return false; }, 500ms);
    EXPECT_EQ(relay->StandardOutput(), settled) << "the log has stopped growing";
    EXPECT_EQ(Occurrences(settled.substr(before), "\n"), 1u) << settled.substr(before);
  }
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
}

// A forged From cannot make the relay a flood source: a packet's commands are bounded, answers to one
// address are bounded, an allow-list keeps answers inside it, and the log names the real sender.
TEST_F(RelayProcessTest, AForgedFromGetsBoundedAnswersAndTheRealSenderIsNamed) {
  const uint16_t in = FreePort(), victim = FreePort();
  Process target(folder_ + "/victim.log", {POSTRIDER_TOOL, "listen", Address(victim)});
  ASSERT_TRUE(WaitFor([&] { return target.Output().find("listening") != std::string::npos; }));
  std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\nActivateTCPIPIn=true\nRouteMsgWORoutingInfo=false\n"
                         "SendUnknownCmdResponse=true\n[RouterInNetLink]\nLocalComputerAndPortName="
                      << Address(in) << "\n";
  auto relay = Relay();
  std::string packet = "127.0.0.3:" + std::to_string(victim) + ":a";
  for (int i = 1; i < 5000; ++i) packet += ";a";
  ASSERT_TRUE(SendRaw(in, packet + std::string(1, '\0'), "127.0.0.2"));
  ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().find("Dropped 4936 commands") != std::string::npos; }))
      << relay->Output();
  ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().find("Answers dropped") != std::string::npos; }));
  WaitFor([] { return false; }, 1s);
  const std::string log = relay->StandardOutput();
  EXPECT_LE(Occurrences(target.StandardOutput(), "has no routing tag"), 20u) << "at most 20 answers a second";
  EXPECT_GE(Occurrences(target.StandardOutput(), "has no routing tag"), 1u);
  EXPECT_EQ(Occurrences(log, "A message claims From 127.0.0.3:" + std::to_string(victim) + ", sent from 127.0.0.2"), 1u)
      << log;
  EXPECT_EQ(Occurrences(log, "Answers dropped"), 1u);

  // With an allow-list the answer goes nowhere outside it.
  std::string text = ReadFile(ini_);
  text.insert(text.find("[RouterInNetLink]\n") + 18, "AllowedPeers=127.0.0.2\n");
  std::ofstream(ini_) << text;
  relay->Signal(SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return relay->Output().find("Reloading") != std::string::npos; }));
  const std::size_t answers = Occurrences(target.StandardOutput(), "has no routing tag");
  ASSERT_TRUE(SendRaw(in, "127.0.0.3:" + std::to_string(victim) + ":b" + std::string(1, '\0'), "127.0.0.2"));
  ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().find("is not in the link's AllowedPeers") != std::string::npos; }))
      << relay->Output();
  WaitFor([] { return false; }, 300ms);
  EXPECT_EQ(Occurrences(target.StandardOutput(), "has no routing tag"), answers);
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
}

// Who may talk to the relay: the listen address and the allow-list of each link, read again on
// SIGHUP; a refused peer is logged once a minute with its real address and nothing of it is routed.
TEST_F(RelayProcessTest, ListenAddressAndAllowedPeersDecideWhoIsHeard) {
  const uint16_t in = FreePort(), cmd = FreePort(), station = FreePort(), out = FreePort();
  Process receiver(folder_ + "/station.log", {POSTRIDER_TOOL, "listen", Address(station)});
  ASSERT_TRUE(WaitFor([&] { return receiver.Output().find("listening") != std::string::npos; }));
  auto write = [&](const std::string& peers) {
    std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\nActivateTCPIPIn=true\nActivateTCPIPOut=true\n"
                           "ActivateTCPIPCmdInt=true\nRouteMsgWORoutingInfo=false\n[RouterInNetLink]\n"
                           "LocalComputerAndPortName="
                        << Address(in) << "\nAllowedPeers=" << peers
                        << "\n[RouterOutNetLink]\nLocalComputerAndPortName=" << Address(out)
                        << "\n[CmdInterfaceNetLink]\nLocalComputerAndPortName=" << Address(cmd)
                        << "\nListenAddress=127.0.0.1\n[RouteGrid]\nRoutes\\size=1\nRoutes\\1\\Key=cam=1\n"
                           "Routes\\1\\Destination="
                        << Address(station) << "\n";
  };
  write("127.0.0.1");
  auto relay = Relay();
  EXPECT_FALSE(SendRaw(cmd, "x:1:GetVersion" + std::string(1, '\0'), "127.0.0.1", "127.0.0.2"))
      << "the command interface listens on 127.0.0.1 only";
  for (int i = 0; i < 2; ++i)
    EXPECT_FALSE(SendRaw(in, "127.0.0.1:1:Cmd;cam=1" + std::string(1, '\0'), "127.0.0.2")) << "refused, unread";
  ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().find("Refused a connection from 127.0.0.2") != std::string::npos; }));
  ASSERT_TRUE(SendRaw(in, "127.0.0.1:1:Cmd;cam=1;n=1" + std::string(1, '\0'), "127.0.0.1"));
  ASSERT_TRUE(WaitFor([&] { return receiver.StandardOutput().find("n=1") != std::string::npos; }));
  EXPECT_EQ(receiver.StandardOutput().find("Cmd;cam=1\n"), std::string::npos) << "nothing of the refused peer";
  EXPECT_EQ(Occurrences(relay->StandardOutput(), "Refused a connection from 127.0.0.2"), 1u) << "once a minute";
  EXPECT_NE(relay->StandardOutput().find("0;"), std::string::npos);

  // A network and a host name; read again on SIGHUP.
  write("localhost, 127.0.0.2/31");
  relay->Signal(SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return relay->Output().find("Reloading") != std::string::npos; }));
  WaitFor([] { return false; }, 300ms);
  ASSERT_TRUE(SendRaw(in, "127.0.0.2:1:Cmd;cam=1;n=2" + std::string(1, '\0'), "127.0.0.2"));
  ASSERT_TRUE(SendRaw(in, "127.0.0.1:1:Cmd;cam=1;n=3" + std::string(1, '\0'), "127.0.0.1"));
  ASSERT_TRUE(WaitFor([&] { return receiver.StandardOutput().find("n=3") != std::string::npos; }));
  EXPECT_NE(receiver.StandardOutput().find("n=2"), std::string::npos);
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
}

}  // namespace
