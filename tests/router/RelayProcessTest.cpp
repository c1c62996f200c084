// QorRelay as a program, offscreen, between a PLC on a pseudo-terminal and postrider stations on
// loopback: routing, a station that is down, the command interface, reloading and stopping on a
// signal, and a PLC line that goes away and comes back.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <thread>
#include <cstring>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "../common/ChildProcess.h"
#include "../common/HttpGet.h"
#include "../common/Loopback.h"
#include "../common/MetricsText.h"
#include "../common/ProjectVersion.h"
#include "../common/PtyLine.h"
#include "../common/TestCertificates.h"
#include "../common/TlsScan.h"
#include "router/RouterCore.h"

namespace {

using qor::testing::FreePort;
using qor::testing::PtyLine;
const auto& Address = qor::testing::LoopbackAddress;
using qor::testing::ScopedRegistry;
using qor::testing::WaitFor;
using namespace std::chrono_literals;


const auto& ReadFile = qor::testing::FileText;

// QorRelay or a tool as a process, its standard output in a file and its error beside it (.err), with
// no display.
class Process : public qor::testing::ChildProcess {
 public:
  Process(const std::string& output, std::vector<std::string> args, Options options = {})
      : ChildProcess(output, output + ".err", std::move(args), WithoutDisplay(std::move(options))) {}
  static Options WithoutDisplay(Options o) {
    o.unset.insert(o.unset.end(), {"DISPLAY", "WAYLAND_DISPLAY"});
    return o;
  }
  // What it wrote to standard output, then to standard error.
  std::string Output() const { return StandardOutput() + StandardError(); }
  int Wait(std::chrono::milliseconds most = 10s) { return ChildProcess::Wait(most); }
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

  // Settings with the TCP/IP input at `in` and the command interface at `cmd`, no serial line and no
  // routing without routing information; `relayKeys` and `inputKeys` add lines to [QorRelay] and
  // [RouterInNetLink].
  void WriteInputAndCommandInterface(const std::string& in, const std::string& cmd, const std::string& relayKeys = "",
                                     const std::string& inputKeys = "") {
    std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\nActivateTCPIPIn=true\nActivateTCPIPCmdInt=true\n"
                           "RouteMsgWORoutingInfo=false\n"
                        << relayKeys << "[RouterInNetLink]\nLocalComputerAndPortName=" << in << "\n"
                        << inputKeys << "[CmdInterfaceNetLink]\nLocalComputerAndPortName=" << cmd << "\n";
  }

  // An echoing station, listening once this returns; `extra`: more of postrider's options (TLS).
  std::unique_ptr<Process> Station(uint16_t port, const char* name, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{POSTRIDER_TOOL, "listen", Address(port), "--echo"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto p = std::make_unique<Process>(folder_ + "/" + name + ".log", args);
    EXPECT_TRUE(WaitFor([&] { return p->Output().find("listening") != std::string::npos; })) << p->Output();
    return p;
  }
  std::unique_ptr<Process> Relay(std::vector<std::string> extra = {}, Process::Options options = {}) {
    std::vector<std::string> args{QORRELAY_TOOL, ini_};
    for (auto& e : extra) args.push_back(e);
    args.push_back("--log");
    args.push_back("-");
    auto p = std::make_unique<Process>(folder_ + "/relay.log", args, std::move(options));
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

  // Settings of a relay whose output link takes TLS with a certificate of the plant's CA (its key of
  // `keyMode`), beside a command interface: the two ports.
  struct TlsOutputPorts {
    uint16_t out, cmd;
  };
  TlsOutputPorts WriteTlsOutputSettings(mode_t keyMode = 0600) {
    qor::testing::TestPki pki(folder_);
    const std::string ca = pki.MakeCa("plant-ca");
    const auto relayCert = pki.Issue(ca, "relay", {{"relay"}, {"127.0.0.1"}});
    EXPECT_EQ(::chmod(relayCert.key.c_str(), keyMode), 0);
    tlsKey_ = relayCert.key;
    const uint16_t out = FreePort(), cmd = FreePort();
    std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\nActivateTCPIPOut=true\nActivateTCPIPCmdInt=true\n"
                           "[RouterOutNetLink]\nLocalComputerAndPortName="
                        << Address(out) << "\nTls=on\nTlsCertificate=" << relayCert.certificate
                        << "\nTlsKey=" << relayCert.key << "\nTlsCa=" << ca
                        << "\n[CmdInterfaceNetLink]\nLocalComputerAndPortName=" << Address(cmd) << "\n";
    return {out, cmd};
  }

  std::unique_ptr<Process> replies_;
  uint16_t reply_ = 0;
  std::string folder_, ini_, plcIn_, tlsKey_;
};

TEST_F(RelayProcessTest, RoutesAnswersReloadsAndStopsAsAServiceWould) {
  ScopedRegistry registry;
  auto plc = std::make_unique<PtyLine>();
  registry.Map(9, plc->Device());
  const qor::testing::HeldPort deadPort;  // a station that is down, whose port no other test takes
  const uint16_t a = FreePort(), b = FreePort(), dead = deadPort.Port(), out = FreePort(), cmd = FreePort();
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
  const std::string warning =
      "TCP/IP communication;Could not deliver to " + Address(dead) + " (refused; 1 failed to it since the start): Cmd;cam=3";
  EXPECT_NE(log.find(warning), std::string::npos) << log;
  EXPECT_EQ(log.find(warning), log.rfind(warning)) << log;

  // Hidden at start; the command interface shows it again.
  std::string answer = AskCommandInterface(cmd, "Show;Value=Status");
  EXPECT_NE(answer.find("ShowResponse;Status=Hidden"), std::string::npos) << answer;
  answer = AskCommandInterface(cmd, "Show;Value=Normal");
  EXPECT_NE(answer.find("ShowResponse;Status=Visible"), std::string::npos) << answer << relay->Output();

  // The PLC's line goes away and comes back under its number: served again without a restart.
  plc->CloseFarSide();
  // The number goes nowhere while the line is away: the device's name may be given to another
  // test's pseudo-terminal meanwhile, and the link, trying again, would take that line.
  registry.Map(9, folder_ + "/unplugged");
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
  const int fd = qor::testing::ConnectFrom(from, to, port);
  bool ok = fd >= 0;
  for (std::size_t at = 0; ok && at < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) ok = false;
    at += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  char ack = 0;
  ok = ok && ::read(fd, &ack, 1) == 1;
  if (fd >= 0) ::close(fd);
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

// The first line of `text` that holds `part`, empty when none does.
std::string LineWith(const std::string& text, const std::string& part) {
  const std::size_t at = text.find(part);
  if (at == std::string::npos) return {};
  const std::size_t start = text.rfind('\n', at);
  const std::size_t from = start == std::string::npos ? 0 : start + 1;
  return text.substr(from, text.find('\n', at) - from);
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
  WriteInputAndCommandInterface(Address(in), Address(cmd), "SendUnknownCmdResponse=true\n");
  auto relay = Relay();
  struct Case {
    uint16_t port;
    std::string from;
  };
  // (Each port of the relay once: the line is said once a minute per port; the spellings are
  // ForgedFromsRefusedPeersAndOwnAddressSpellingsAreOneLineEach's.)
  const Case cases[] = {{cmd, "localhost:" + std::to_string(cmd)}, {in, Address(in)}};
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

// QorRelay tells the truth about its line: its states, texts that did not go, frames it refused.
TEST_F(RelayProcessTest, TheLinesStateAndEveryFailureReachTheLog) {
  ScopedRegistry registry;
  registry.Map(9, folder_ + "/no-such-tty");
  const uint16_t out = FreePort(), station = FreePort();
  Process answering(folder_ + "/station.log", {POSTRIDER_TOOL, "listen", Address(station)});
  ASSERT_TRUE(WaitFor([&] { return answering.Output().find("listening") != std::string::npos; }));
  std::ofstream(ini_) << "[QorRelay]\nActivateTCPIPOut=true\nRouteMsgWORoutingInfo=false\n[SerialLink]\nPortNo=9\n"
                         "[RouterOutNetLink]\nLocalComputerAndPortName="
                      << Address(out) << "\nRemoteComputerAndPortName=" << Address(station)
                      << "\n[RouteGrid]\nRoutes\\size=1\nRoutes\\1\\Key=cam=1\nRoutes\\1\\Destination="
                      << Address(station) << "\n";
  auto relay = Relay({"-hide"});
  ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().find("Cannot open the line COM9") != std::string::npos; }));
  EXPECT_EQ(LineWith(relay->StandardOutput(), ";RS-232;Cannot open the line").rfind("0;", 0), 0u) << "a warning";
  // A station's text while the line is closed: not sent, and said so; never a "-> RS-232" line.
  ASSERT_TRUE(SendRaw(out, Address(station) + ":Ack;cam=1" + std::string(1, '\0')));
  ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().find("Not sent to the line") != std::string::npos; }));
  EXPECT_EQ(relay->StandardOutput().find("-> RS-232"), std::string::npos) << relay->StandardOutput();

  // The device comes: open; a NUL frame and a frame past the receive limit are refused whole; a text
  // larger than the line's output buffer is not sent; the device goes: lost.
  auto plc = std::make_unique<PtyLine>();
  registry.Map(9, plc->Device());
  ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().find("The line is open: COM9") != std::string::npos; }, 8s))
      << relay->StandardOutput();
  plc->Write(std::string("\x02" "Cmd\0;cam=1\x03", 12));
  plc->Write("\x02" "Big;" + std::string((1 << 20) + 10, 'x') + ";cam=1\x03");
  plc->Write("\x02" "Ok;cam=1\x03");
  ASSERT_TRUE(WaitFor([&] { return answering.StandardOutput().find("Ok;cam=1") != std::string::npos; }, 10s))
      << relay->StandardOutput();
  ASSERT_TRUE(SendRaw(out, Address(station) + ":Huge;x=" + std::string(500000, 'y') + std::string(1, '\0')));
  ASSERT_TRUE(WaitFor([&] { return Occurrences(relay->StandardOutput(), "Not sent to the line") == 2; }));
  plc->CloseFarSide();
  ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().find("The line is lost: COM9") != std::string::npos; }));
  // The number goes nowhere while the line is away: the device's name may be given to another
  // test's pseudo-terminal meanwhile, and the link, trying again, would take that line.
  registry.Map(9, folder_ + "/unplugged");
  const std::string log = relay->StandardOutput();
  EXPECT_NE(log.find("RS-232;Refused a frame of 12 bytes from the line: a NUL byte at byte 5"), std::string::npos) << log;
  EXPECT_NE(log.find("RS-232;Dropped a frame of more than 1048576 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("RS-232;Not sent to the line (a text of 500007 bytes does not fit the line's output buffer"),
            std::string::npos)
      << log;
  EXPECT_EQ(answering.StandardOutput().find("Cmd"), std::string::npos) << "nothing of the refused frame";
  EXPECT_EQ(answering.StandardOutput().find("Big"), std::string::npos) << "nothing of the dropped frame";
  EXPECT_EQ(Occurrences(log, "Cannot open the line"), 1u) << "said once, however often it was tried";
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
  EXPECT_NE(relay->StandardOutput().find("QorRelay stopped (signal SIGTERM)"), std::string::npos);
}

// A service start that cannot do what it was told ends at once and says why; a second QorRelay on
// the same file leaves the first and the file alone.
TEST_F(RelayProcessTest, AStartThatCannotWorkFailsLoudly) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{QORRELAY_TOOL, folder_ + "/missing.ini", "-hide"}, folder_ + "/missing.ini: the settings file cannot be read"},
      {{QORRELAY_TOOL, ini_, "--log", folder_ + "/no/such/folder/line1.log"},
       folder_ + "/no/such/folder/line1.log: cannot be opened for appending"},
      {{QORRELAY_TOOL, ini_, "--log", folder_}, folder_ + ": cannot be opened for appending"},
  };
  std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\n";
  // Standard error is "the journal" (JOURNAL_STREAM names the file it goes to): the line is an error.
  // A mistake a restart cannot mend exits with EX_CONFIG, which the unit does not restart.
  const std::string errors = folder_ + "/fail.log.err";
  { std::ofstream(errors) << ""; }
  struct stat st{};
  ASSERT_EQ(::stat(errors.c_str(), &st), 0);
  ::setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
  for (const Case& c : cases) {
    Process p(folder_ + "/fail.log", c.args);
    EXPECT_EQ(p.Wait(), 78) << c.args[1];
    const std::string said = p.StandardError();
    EXPECT_EQ(said.rfind("<3>QorRelay: " + c.says, 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line: " << said;
  }
  ::unsetenv("JOURNAL_STREAM");
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/missing.ini")) << "not created";

  const uint16_t cmd = FreePort();
  std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\nActivateTCPIPCmdInt=true\n[CmdInterfaceNetLink]\n"
                         "LocalComputerAndPortName="
                      << Address(cmd) << "\n";
  auto first = Relay();
  const std::string before = ReadFile(ini_);
  Process second(folder_ + "/second.log", {QORRELAY_TOOL, ini_, "-hide", "--log", "-"});
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(second.Output().find("QorRelay: " + ini_ + " is in use by process " + std::to_string(first->Pid())),
            std::string::npos)
      << second.Output();
  EXPECT_EQ(ReadFile(ini_), before);
  EXPECT_NE(AskCommandInterface(cmd, "GetVersion").find("GetVersionResponse"), std::string::npos)
      << "the first still answers";
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(), 0);
}

// As a service: a key edited in the file while QorRelay runs survives its stop; in the journal each
// line has its priority; text is UTF-8 on standard output; nothing on standard error; --version
// from anywhere.
TEST_F(RelayProcessTest, BehavesAsAServiceShould) {
  ScopedRegistry registry;
  PtyLine plc;
  registry.Map(9, plc.Device());
  const uint16_t out = FreePort(), station = FreePort();
  auto echo = Station(station, "echo");
  std::ofstream(ini_) << "[QorRelay]\nActivateTCPIPOut=true\nRouteMsgWORoutingInfo=false\nConfirmClose=true\n"
                         "[SerialLink]\nPortNo=9\n[RouterOutNetLink]\nLocalComputerAndPortName="
                      << Address(out) << "\nRemoteComputerAndPortName=" << Address(station)
                      << "\n[RouteGrid]\nRoutes\\size=1\nRoutes\\1\\Key=txt=bl\xe5" "b\xe6r \xf8l\nRoutes\\1\\Destination="
                      << Address(station) << "\n";
  // Standard output is "the journal": JOURNAL_STREAM names the file it goes to.
  const std::string output = folder_ + "/relay.log";
  { std::ofstream(output) << ""; }
  struct stat st{};
  ASSERT_EQ(::stat(output.c_str(), &st), 0);
  ::setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
  auto relay = Relay({"-hide"});
  ::unsetenv("JOURNAL_STREAM");
  ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().find("The line is open") != std::string::npos; }));
  plc.Write("\x02" "Cmd;txt=bl\xe5" "b\xe6r \xf8l\x03");
  ASSERT_TRUE(PlcReceives(plc, "Cmd;txt=bl\xe5" "b\xe6r \xf8l")) << "the wire stays 8-bit";
  // Edited by hand while it runs: kept at its stop.
  std::string text = ReadFile(ini_);
  text.replace(text.find("ConfirmClose=true"), 17, "ConfirmClose=false");
  std::ofstream(ini_) << text;
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
  EXPECT_NE(ReadFile(ini_).find("ConfirmClose=false"), std::string::npos) << ReadFile(ini_);
  const std::string log = relay->StandardOutput();
  EXPECT_NE(log.find("<6>1;"), std::string::npos) << log;
  EXPECT_NE(log.find("Cmd;txt=bl\u00e5b\u00e6r \u00f8l"), std::string::npos) << "UTF-8: " << log;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(line.rfind("<6>1;", 0) == 0 || line.rfind("<4>0;", 0) == 0) << line;
  EXPECT_EQ(ReadFile(output + ".err"), "") << "nothing on standard error";

  // Not the journal: the lines as the log file has them.
  std::filesystem::remove(output);
  auto plain = Relay({"-hide"});
  plain->Signal(SIGTERM);
  EXPECT_EQ(plain->Wait(), 0);
  EXPECT_EQ(plain->StandardOutput().rfind("1;", 0), 0u) << plain->StandardOutput();

  // --version through PATH, from another folder.
  const std::string bin = std::filesystem::path(QORRELAY_TOOL).parent_path().string();
  const std::string command = "cd / && PATH=" + bin + ":/usr/bin:/bin QorRelay --version > " + folder_ + "/version";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string version = ReadFile(folder_ + "/version");
  EXPECT_EQ(version, std::string("QorRelay ") + QOR_VERSION_TEXT + "\n");
}

// A port that cannot be listened on is tried again, quietly, until it can.
TEST_F(RelayProcessTest, APortThatCannotListenIsTriedAgain) {
  const uint16_t cmd = FreePort();
  int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // not inherited by the relay
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(cmd);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\nActivateTCPIPCmdInt=true\n[CmdInterfaceNetLink]\n"
                         "LocalComputerAndPortName="
                      << Address(cmd) << "\n";
  auto relay = Relay();
  ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().find("Cannot listen at") != std::string::npos; }));
  WaitFor([] { return false; }, 6s);  // a retry that fails says nothing
  ::close(holder);
  ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().find("at last") != std::string::npos; }, 8s))
      << relay->StandardOutput();
  const std::string log = relay->StandardOutput();
  EXPECT_EQ(Occurrences(log, "Cannot listen at"), 1u) << log;
  EXPECT_EQ(LineWith(log, "at last").rfind("1;", 0), 0u) << "news, not a warning";
  EXPECT_NE(AskCommandInterface(cmd, "GetVersion").find("GetVersionResponse"), std::string::npos);
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
}

// Under a service manager: QorRelay says when it is ready, keeps a status line, pings the watchdog
// from its loop, and says when it reloads and stops; GetStatus answers with the same facts.
TEST_F(RelayProcessTest, TellsTheServiceManagerAndAnswersGetStatus) {
  const std::string socketPath = folder_ + "/notify";
  int manager = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(manager, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::vector<std::string> said;
  auto gather = [&] {
    char buf[4096];
    for (ssize_t n; (n = ::recv(manager, buf, sizeof buf, MSG_DONTWAIT)) > 0;) said.emplace_back(buf, n);
  };
  auto count = [&](const std::string& prefix) {
    gather();
    return std::count_if(said.begin(), said.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
  };
  const uint16_t cmd = FreePort(), station = FreePort();
  std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\nActivateTCPIPOut=true\nActivateTCPIPCmdInt=true\n"
                         "[RouterOutNetLink]\nRemoteComputerAndPortName="
                      << Address(station) << "\n[CmdInterfaceNetLink]\nLocalComputerAndPortName=" << Address(cmd)
                      << "\n";
  ::setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
  ::setenv("WATCHDOG_USEC", "400000", 1);  // pings every 200 ms
  auto relay = Relay();
  ::unsetenv("NOTIFY_SOCKET");
  ::unsetenv("WATCHDOG_USEC");
  ASSERT_TRUE(WaitFor([&] { return count("READY=1") == 1; }));
  ASSERT_TRUE(WaitFor([&] { return count("WATCHDOG=1") >= 5; }, 5s)) << "pings about every 200 ms";
  EXPECT_GE(count("STATUS=no input \u00b7 in 0 \u00b7 out 0 \u00b7 failed 0"), 1);

  const std::string answer = AskCommandInterface(cmd, "GetStatus");
  EXPECT_NE(answer.find("GetStatusResponse;Version=" + qor::testing::ProjectVersion("Version %d.%d update %d build %d, ")),
            std::string::npos)
      << answer;
  for (const char* pair : {";Line=off;", ";InLink=off;", ";OutLink=sending;", ";CmdIntLink=listening;", ";In=1;",
                           ";Failed=0;", ";Refused=0;", ";LongestQueue=0"})
    EXPECT_NE(answer.find(pair), std::string::npos) << pair << " in " << answer;
  ASSERT_TRUE(WaitFor([&] { return count("STATUS=no input \u00b7 in 1 \u00b7 out 1") >= 1; }, 3s)) << "kept current";

  relay->Signal(SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return count("RELOADING=1") == 1 && count("READY=1") == 2; }));
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
  gather();
  EXPECT_GE(count("STOPPING=1"), 1);
  ::close(manager);
}

// The metrics page of a running relay, scraped while the PLC's traffic flows and bad clients
// pester the endpoint: the counters match the traffic, the histogram counts every acknowledged
// text, the line's gauge follows the line, and routing never notices.
TEST_F(RelayProcessTest, MetricsFollowTheTrafficAndTheLineWhateverClientsDo) {
  ScopedRegistry registry;
  auto plc = std::make_unique<PtyLine>();
  registry.Map(9, plc->Device());
  const uint16_t station = FreePort(), out = FreePort(), metrics = FreePort();
  auto echo = Station(station, "echo");
  std::ofstream(ini_) << "[QorRelay]\nActivateTCPIPOut=true\nRouteMsgWORoutingInfo=false\n[SerialLink]\nPortNo=9\n"
                         "[RouterOutNetLink]\nLocalComputerAndPortName="
                      << Address(out) << "\nRemoteComputerAndPortName=" << Address(station)
                      << "\n[Metrics]\nListenAddress=" << Address(metrics)
                      << "\n[RouteGrid]\nRoutes\\size=1\nRoutes\\1\\Key=cam=1\nRoutes\\1\\Destination="
                      << Address(station) << "\n";
  auto relay = Relay({"-hide"});
  ASSERT_TRUE(WaitFor([&] {
    return relay->StandardOutput().find("Metrics;Metrics at http://" + Address(metrics) + "/metrics") != std::string::npos;
  })) << relay->Output();

  // Silent connections, more than the endpoint keeps.
  std::vector<int> idle;
  for (int i = 0; i < 100; ++i) {
    idle.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(metrics);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)!::connect(idle.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  constexpr int kPackets = 25;
  for (int i = 0; i < kPackets; ++i) {
    plc->Write("\x02" "Cmd;cam=1;n=" + std::to_string(i) + "\x03");
    // Bad requests between the packets: a megabyte of header, another method, another path.
    const std::string bad[] = {"GET /metrics HTTP/1.1\r\nX: " + std::string(1 << 20, 'h') + "\r\n\r\n",
                               "POST /metrics HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", "GET /other HTTP/1.1\r\n\r\n"};
    const char* expected[] = {"HTTP/1.1 431 ", "HTTP/1.1 404 ", "HTTP/1.1 404 "};
    EXPECT_EQ(qor::testing::HttpAsk(metrics, bad[i % 3]).rfind(expected[i % 3], 0), 0u) << i;
  }
  ASSERT_TRUE(PlcReceives(*plc, "n=" + std::to_string(kPackets - 1) + "\x03")) << relay->Output();

  const std::string link = "{link=\"serial\"}", toStation = "{link=\"out\",station=\"" + Address(station) + "\"}";
  std::string page;
  auto value = [&](const std::string& series) {
    page = qor::testing::HttpGet(metrics, "/metrics");
    return qor::testing::MetricsText(page).Value(series);
  };
  ASSERT_TRUE(WaitFor([&] { return value("qorrelay_station_ack_seconds_count" + toStation) == kPackets; })) << page;
  const qor::testing::MetricsText text(page);
  EXPECT_TRUE(text.Problems().empty()) << ::testing::PrintToString(text.Problems()) << page;
  const struct {
    std::string series;
    double value;
  } expected[] = {
      {"qorrelay_messages_received_total" + link, kPackets},
      {"qorrelay_messages_sent_total" + link, kPackets},
      {"qorrelay_messages_sent_total{link=\"out\"}", kPackets},
      {"qorrelay_messages_received_total{link=\"out\"}", kPackets},
      {"qorrelay_station_ack_seconds_bucket{link=\"out\",station=\"" + Address(station) + "\",le=\"+Inf\"}", kPackets},
      {"qorrelay_send_failures_total" + toStation, 0},
      {"qorrelay_station_queue_length" + toStation, 0},
      {"qorrelay_serial_line_up" + link, 1},
      {"qorrelay_serial_line_state_changes_total" + link, 1},
      {"qorrelay_checksum_errors_total" + link, 0},
  };
  for (const auto& e : expected) EXPECT_EQ(text.Value(e.series), e.value) << e.series << "\n" << page;
  EXPECT_EQ(text.Value(std::string("qorrelay_build_info{version=\"") + QOR_VERSION_TEXT + "\"}"), 1) << page;

  // The line goes: 0; it comes back: 1, and three changes (open, lost, back).
  plc->CloseFarSide();
  // The number goes nowhere while the line is away: the device's name may be given to another
  // test's pseudo-terminal meanwhile, and the link, trying again, would take that line.
  registry.Map(9, folder_ + "/unplugged");
  ASSERT_TRUE(WaitFor([&] { return value("qorrelay_serial_line_up" + link) == 0; })) << page;
  plc = std::make_unique<PtyLine>();
  registry.Map(9, plc->Device());
  ASSERT_TRUE(WaitFor([&] { return value("qorrelay_serial_line_up" + link) == 1; }, 8s)) << page;
  EXPECT_EQ(qor::testing::MetricsText(page).Value("qorrelay_serial_line_state_changes_total" + link), 3) << page;
  for (int fd : idle) ::close(fd);
  plcIn_.clear();
  plc->Write("\x02" "After;cam=1\x03");
  EXPECT_TRUE(PlcReceives(*plc, "After;cam=1")) << relay->Output();
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
}

// A log file that could not be written for a while (logrotate made it for another owner, the disk
// was full) is taken up again by the next line, and the gap is said in it and on standard error.
TEST_F(RelayProcessTest, TheLogFileIsTakenUpAgainAfterItCouldNotBeWritten) {
  std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\n";
  const std::string events = folder_ + "/events.log";
  Process relay(folder_ + "/relay.log", {QORRELAY_TOOL, ini_, "-hide", "--log", events});
  ASSERT_TRUE(WaitFor([&] { return ReadFile(events).find("QorRelay started") != std::string::npos; }, 10s))
      << relay.Output();
  // Moved away and something the relay cannot write in its place (the tests run as root, who may
  // write any file: a folder stands for a file of another owner).
  std::filesystem::rename(events, events + ".1");
  std::filesystem::create_directory(events);
  relay.Signal(SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return relay.StandardError().find("cannot be written") != std::string::npos; }))
      << relay.Output();
  relay.Signal(SIGHUP);
  WaitFor([] { return false; }, 500ms);
  std::filesystem::remove(events);
  relay.Signal(SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(events).find("Reloading") != std::string::npos; })) << relay.Output();
  const std::string file = ReadFile(events);
  EXPECT_EQ(file.rfind("0;", 0), 0u) << "the gap first, as a warning: " << file;
  EXPECT_NE(file.find(";QorRelay;This file misses "), std::string::npos) << file;
  EXPECT_NE(file.find(" lines of the event log from "), std::string::npos) << "both reloads counted: " << file;
  EXPECT_NE(file.find(" (Is a directory);\r\n"), std::string::npos) << file;
  relay.Signal(SIGTERM);
  EXPECT_EQ(relay.Wait(), 0);
  const std::string said = relay.StandardError();
  EXPECT_EQ(Occurrences(said, "the event log cannot be written: Is a directory"), 1u) << "once: " << said;
  EXPECT_NE(said.find(events + ": the event log is written again; the file misses "), std::string::npos) << said;
  EXPECT_NE(ReadFile(events).find("QorRelay stopped (signal SIGTERM)"), std::string::npos);
}

// Texts that wait for a station (down or hung) when the relay is told to stop get the stop grace,
// then every one of them is named as never delivered (the first 30, the rest counted); the exit
// stays clean.
TEST_F(RelayProcessTest, StoppingNamesEveryTextThatWillNeverBeDelivered) {
  const qor::testing::HeldPort hung(/*listening=*/true);
  const uint16_t in = FreePort(), out = FreePort();
  std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\nActivateTCPIPIn=true\nActivateTCPIPOut=true\n"
                         "StopGraceSeconds=1\n[RouterInNetLink]\nLocalComputerAndPortName="
                      << Address(in) << "\n[RouterOutNetLink]\nLocalComputerAndPortName=" << Address(out)
                      << "\nRemoteComputerAndPortName=" << hung.Address() << "\n";
  auto relay = Relay();
  ASSERT_TRUE(WaitFor([&] { return qor::testing::Listening(in); }));
  constexpr int kTexts = 35;
  for (int i = 0; i < kTexts; ++i)
    ASSERT_TRUE(SendRaw(in, "127.0.0.2:1:Cmd;n=" + std::to_string(i) + std::string(1, '\0'), "127.0.0.2"));
  ASSERT_TRUE(WaitFor([&] { return Occurrences(relay->StandardOutput(), "-> " + hung.Address()) == kTexts; }))
      << relay->Output();
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
  const std::string log = relay->StandardOutput();
  EXPECT_NE(log.find("Stopping: 35 texts still wait for their stations; up to 1 seconds for them"), std::string::npos)
      << log;
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(Occurrences(log, "Never delivered to " + hung.Address() + " (QorRelay stopped): Cmd;n=" +
                                   std::to_string(i) + ";\n"),
              1u)
        << i << "\n" << log;
  EXPECT_EQ(Occurrences(log, "Never delivered to "), 30u);
  EXPECT_NE(log.find("And 5 more texts never delivered (QorRelay stopped), 35 in all to 1 station"),
            std::string::npos)
      << log;
  EXPECT_LT(log.find("Never delivered"), log.find("QorRelay stopped (signal SIGTERM)")) << "named before the last line";
}

// A wrong ListenAddress or AllowedPeers entry is a warning in the log; the link binds nothing and
// is reported as not listening.
TEST_F(RelayProcessTest, ABadListenAddressOrAllowListIsSaidAndBindsNothing) {
  const uint16_t in = FreePort(), out = FreePort(), cmd = FreePort();
  std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\nActivateTCPIPIn=true\nActivateTCPIPOut=true\n"
                         "ActivateTCPIPCmdInt=true\n[RouterInNetLink]\nLocalComputerAndPortName=:"
                      << in << "\nListenAddress=127.0.0.256\n[RouterOutNetLink]\nLocalComputerAndPortName="
                      << Address(out) << "\nAllowedPeers=127.0.0.0/33 " << qor::testing::kUnknownHost << "\n"
                      << "[CmdInterfaceNetLink]\nLocalComputerAndPortName=" << Address(cmd) << "\n";
  auto relay = Relay();
  ASSERT_TRUE(WaitFor([&] { return qor::testing::Listening(cmd); }));
  const std::string answer = AskCommandInterface(cmd, "GetStatus");
  EXPECT_NE(answer.find(";InLink=retrying;"), std::string::npos) << answer;
  EXPECT_NE(answer.find(";OutLink=listening;"), std::string::npos) << "a bad entry lets no one in, the rest stands";
  EXPECT_FALSE(qor::testing::Listening(in)) << "nothing bound, on no address";
  const std::string log = relay->StandardOutput();
  for (const char* part : {"0;", "Settings;RouterInNetLink.ListenAddress '127.0.0.256' is not a dotted IPv4 address",
                           "Settings;RouterOutNetLink.AllowedPeers: ", "127.0.0.0/33", qor::testing::kUnknownHost})
    EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
  EXPECT_EQ(Occurrences(log, "RouterInNetLink.ListenAddress"), 1u) << "once per reading";
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
}

// TLS on the output link: a PLC's text goes to its station over TLS and the echo comes back over
// TLS onto the line, the arrival named by the station's certificate. Every peer that cannot prove
// itself is refused before a byte of it is taken, said in one line each, and nothing of it routed:
// another CA, an expired certificate, none, plain text, and a certificate of the plant the
// allow-list (cert:oven-01) does not name; a station whose certificate names another host gets
// nothing. A From that is not the certificate's is said with the identity.
TEST_F(RelayProcessTest, TlsOnALinkCarriesTheRoundTripAndRefusesEveryPeerThatCannotProveItself) {
  ScopedRegistry registry;
  PtyLine plc;
  registry.Map(9, plc.Device());
  qor::testing::TestPki pki(folder_);
  const std::string ca = pki.MakeCa("plant-ca");
  const auto relayCert = pki.Issue(ca, "relay", {{"relay"}, {"127.0.0.1"}});
  const auto oven = pki.Issue(ca, "oven-01", {{"oven-01"}, {"127.0.0.1"}});
  const uint16_t station = FreePort(), elsewhere = FreePort(), out = FreePort(), metrics = FreePort();
  auto tls = [&](const qor::testing::TestPki::Issued& own, const std::string& trusted) {
    return std::vector<std::string>{"--tls-cert", own.certificate, "--tls-key", own.key, "--tls-ca", trusted};
  };
  auto oven01 = Station(station, "oven-01", tls(oven, ca));
  // Its certificate names 127.0.0.2 only: not the host the relay sends to.
  auto misnamed = Station(elsewhere, "misnamed", tls(pki.Issue(ca, "oven-09", {{"oven-09"}, {"127.0.0.2"}}), ca));
  std::ofstream(ini_) << "[QorRelay]\nActivateTCPIPOut=true\nRouteMsgWORoutingInfo=false\n[SerialLink]\nPortNo=9\n"
                         "[RouterOutNetLink]\nLocalComputerAndPortName="
                      << Address(out) << "\nAllowedPeers=cert:oven-01\nTls=on\nTlsCertificate=" << relayCert.certificate
                      << "\nTlsKey=" << relayCert.key << "\nTlsCa=" << ca
                      << "\n[RouteGrid]\nRoutes\\size=2\nRoutes\\1\\Key=cam=1\nRoutes\\1\\Destination="
                      << Address(station) << "\nRoutes\\2\\Key=cam=2\nRoutes\\2\\Destination=" << Address(elsewhere)
                      << "\n[Metrics]\nListenAddress=" << Address(metrics) << "\n";
  auto relay = Relay({"-hide"});

  plc.Write("\x02" "Cmd;cam=1\x03");
  ASSERT_TRUE(PlcReceives(plc, "\x02" "Cmd;cam=1\x03")) << relay->Output() << oven01->Output();
  EXPECT_NE(relay->StandardOutput().find("<- oven-01 (127.0.0.1);Cmd;cam=1"), std::string::npos) << relay->Output();
  EXPECT_NE(oven01->Output().find("postrider: <- relay (127.0.0.1)"), std::string::npos) << oven01->Output();

  // A station whose certificate names another host: nothing goes to it.
  plc.Write("\x02" "Misnamed;cam=2\x03");
  ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().find("(name mismatch") != std::string::npos; }))
      << relay->Output();
  EXPECT_NE(relay->StandardOutput().find("Could not deliver to " + Address(elsewhere) + " (TLS refused (name mismatch"),
            std::string::npos)
      << relay->Output();
  EXPECT_EQ(misnamed->StandardOutput(), "");

  // Senders to the relay's TLS listener: each refused, one line each.
  const std::string otherCa = pki.MakeCa("other-ca");
  const qor::testing::TestPki::Options expired{{"oven-02"}, {"127.0.0.1"}, -30, -1};
  struct Case {
    std::string name;
    std::vector<std::string> options;  // postrider's TLS options; none: plain text
    std::string said;
  } cases[] = {
      {"another CA", tls(pki.Issue(otherCa, "oven-01", {{"oven-01"}, {"127.0.0.1"}}), ca), "TLS refused (unknown CA"},
      {"expired", tls(pki.Issue(ca, "oven-02", expired), ca), "TLS refused (expired"},
      {"plain text", {}, "TLS refused (not TLS"},
      {"a certificate of the plant that the allow-list does not name",
       tls(pki.Issue(ca, "press-07", {{"press-07"}, {"127.0.0.1"}}), ca),
       "TLS refused (not allowed: press-07 is not in AllowedPeers)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{POSTRIDER_TOOL, "send", Address(out), "Bad;from=" + c.name, "--timeout", "3"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Process send(folder_ + "/send.log", args);
    EXPECT_NE(send.Wait(), 0) << send.Output();
    EXPECT_TRUE(WaitFor([&] { return relay->StandardOutput().find(c.said) != std::string::npos; })) << relay->Output();
  }
  const bool openssl = ::access("/usr/bin/openssl", X_OK) == 0;
  if (openssl) {
    // No certificate at all: the openssl tool's client, which shows none unless asked.
    const std::string command = "printf 'x:1:Bad;from=nobody\\0' | timeout 5 openssl s_client -quiet -connect " +
                                Address(out) + " -CAfile " + ca + " >/dev/null 2>&1";
    EXPECT_NE(std::system(command.c_str()), -1);
    EXPECT_TRUE(
        WaitFor([&] { return relay->StandardOutput().find("TLS refused (no certificate") != std::string::npos; }))
        << relay->Output();
  } else {
    std::printf("the case of a peer without a certificate is skipped: no openssl tool in /usr/bin\n");
  }

  // The station it allows, with a From that is not its certificate's: routed, and said naming both.
  std::vector<std::string> args{POSTRIDER_TOOL, "send",        Address(out), "Good;n=1",
                                "--from",       "127.0.0.9:1", "--timeout",  "5"};
  for (auto& a : tls(oven, ca)) args.push_back(a);
  Process good(folder_ + "/good.log", args);
  EXPECT_EQ(good.Wait(), 0) << good.Output();
  ASSERT_TRUE(PlcReceives(plc, "Good;n=1")) << relay->Output();
  const std::string log = relay->StandardOutput();
  EXPECT_EQ(plcIn_.find("Bad"), std::string::npos) << "nothing of a refused peer reached the line";
  EXPECT_EQ(log.find(";Bad"), std::string::npos) << log;
  for (const char* said : {"TLS refused (unknown CA", "TLS refused (expired", "TLS refused (not TLS",
                           "TLS refused (not allowed", "(name mismatch"})
    EXPECT_EQ(Occurrences(log, said), 1u) << said << "\n" << log;
  EXPECT_NE(log.find("A message claims From 127.0.0.9:1, sent from oven-01 (127.0.0.1)"), std::string::npos) << log;
  // The metrics count each refused peer by its reason, and none of them as a connection the limits shed.
  const std::string page = qor::testing::HttpGet(metrics, "/metrics");
  const qor::testing::MetricsText text(page);
  const std::string refused = "qorrelay_refused_peers_total{link=\"out\",reason=";
  for (const char* reason : {"unknown_ca", "expired", "not_tls", "not_allowed"})
    EXPECT_EQ(text.Value(refused + "\"" + reason + "\"}"), 1) << reason << "\n" << page;
  if (openssl) {
    EXPECT_EQ(text.Value(refused + "\"no_certificate\"}"), 1) << page;
  }
  EXPECT_EQ(text.Value("qorrelay_connections_shed_total{link=\"out\"}"), 0) << page;
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
}

// Keys that live for years: a certificate near its end is said at start and on the metrics page; a
// renewal by SIGHUP takes the new files while a text waits for its station (it is delivered after
// all), and a renewal that cannot be used is a warning that leaves the link with the files it had.
TEST_F(RelayProcessTest, TlsFilesAreRenewedBySighupWithATextWaitingAndABadRenewalKeepsTheOldOnes) {
  ScopedRegistry registry;
  PtyLine plc;
  registry.Map(9, plc.Device());
  qor::testing::TestPki pki(folder_);
  const std::string ca = pki.MakeCa("plant-ca");
  auto expiring = pki.Issue(ca, "relay", {{"relay"}, {"127.0.0.1"}, -1, 10});
  const auto oven = pki.Issue(ca, "oven-01", {{"oven-01"}, {"127.0.0.1"}});
  // The files the settings name, renewed in place.
  const std::string certificate = folder_ + "/relay.pem", key = folder_ + "/relay.key";
  auto install = [&](const qor::testing::TestPki::Issued& issued) {
    std::filesystem::copy_file(issued.certificate, certificate, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(issued.key, key, std::filesystem::copy_options::overwrite_existing);
    ::chmod(key.c_str(), 0600);
  };
  install(expiring);
  const uint16_t station = FreePort(), out = FreePort(), metrics = FreePort();
  auto oven01 = Station(station, "oven-01", {"--tls-cert", oven.certificate, "--tls-key", oven.key, "--tls-ca", ca});
  std::ofstream(ini_) << "[QorRelay]\nActivateTCPIPOut=true\nRouteMsgWORoutingInfo=false\n[SerialLink]\nPortNo=9\n"
                         "[RouterOutNetLink]\nLocalComputerAndPortName="
                      << Address(out) << "\nTls=on\nTlsCertificate=" << certificate << "\nTlsKey=" << key
                      << "\nTlsCa=" << ca << "\n[Metrics]\nListenAddress=" << Address(metrics)
                      << "\n[RouteGrid]\nRoutes\\size=1\nRoutes\\1\\Key=cam=1\nRoutes\\1\\Destination="
                      << Address(station) << "\n";
  auto relay = Relay({"-hide"});
  EXPECT_NE(
      relay->StandardOutput().find("Settings;The TLS certificate of RouterOutNetLink (" + certificate + ") ends on "),
      std::string::npos)
      << relay->Output();
  EXPECT_NE(relay->StandardOutput().find(", in 10 days: put a new one in its place and reload"), std::string::npos);
  ASSERT_TRUE(WaitFor([&] { return qor::testing::Listening(metrics); }));
  const std::string series = "qorrelay_tls_certificate_expiry_timestamp_seconds{link=\"out\"}";
  const double ends = qor::testing::MetricsText(qor::testing::HttpGet(metrics, "/metrics")).Value(series);
  EXPECT_NEAR(ends, static_cast<double>(std::time(nullptr)) + 10 * 86400, 3600);

  // The station stops answering; a text waits for it while the files are renewed.
  oven01->Signal(SIGSTOP);
  plc.Write("\x02" "Waiting;cam=1\x03");
  const std::string waiting = "-> " + Address(station) + ";Waiting";
  ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().find(waiting) != std::string::npos; })) << relay->Output();
  install(pki.Issue(ca, "relay-2", {{"relay-2"}, {"127.0.0.1"}}));
  relay->Signal(SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return relay->Output().find("Reloading") != std::string::npos; }));
  WaitFor([] { return false; }, 500ms);
  oven01->Signal(SIGCONT);
  ASSERT_TRUE(PlcReceives(plc, "Waiting;cam=1", 10s)) << relay->Output();
  EXPECT_GT(qor::testing::MetricsText(qor::testing::HttpGet(metrics, "/metrics")).Value(series), ends + 300 * 86400);
  plc.Write("\x02" "Renewed;cam=1\x03");
  ASSERT_TRUE(PlcReceives(plc, "Renewed;cam=1")) << relay->Output();
  EXPECT_NE(oven01->Output().find("postrider: <- relay-2 (127.0.0.1)"), std::string::npos) << oven01->Output();

  // A renewal that cannot be used: said, and the link goes on with what it had.
  ::chmod(key.c_str(), 0644);
  relay->Signal(SIGHUP);
  const std::string keptOld = "the link goes on with the ones it had";
  ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().find(keptOld) != std::string::npos; })) << relay->Output();
  plc.Write("\x02" "Still;cam=1\x03");
  ASSERT_TRUE(PlcReceives(plc, "Still;cam=1")) << relay->Output();
  const std::string log = relay->StandardOutput();
  EXPECT_EQ(log.find("Never delivered"), std::string::npos) << log;
  EXPECT_EQ(log.find("Could not deliver"), std::string::npos) << log;
  EXPECT_EQ(Occurrences(log, keptOld), 1u) << "once per reading";
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
}

// Files TLS cannot use are a settings warning, once per reading, and the link then binds nothing:
// it never listens or sends in plain text instead.
TEST_F(RelayProcessTest, ATlsKeyOthersMayReadIsRefusedAndSaid) {
  const TlsOutputPorts ports = WriteTlsOutputSettings(0644);
  const uint16_t out = ports.out, cmd = ports.cmd;
  auto relay = Relay();
  ASSERT_TRUE(WaitFor([&] { return qor::testing::Listening(cmd); }));
  const std::string answer = AskCommandInterface(cmd, "GetStatus");
  EXPECT_NE(answer.find(";OutLink=retrying;"), std::string::npos) << answer;
  EXPECT_FALSE(qor::testing::Listening(out)) << "nothing bound";
  const std::string log = relay->StandardOutput();
  EXPECT_NE(log.find("Settings;RouterOutNetLink: TLS cannot be used (the key file " + tlsKey_ +
                     " may be read by others (mode 0644)"),
            std::string::npos)
      << log;
  EXPECT_EQ(Occurrences(log, "TLS cannot be used"), 1u) << "once per reading";
  EXPECT_EQ(log.find("Cannot listen at"), std::string::npos) << "said as what it is";
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
}

// A TLS link of the relay, as its settings make it, shows Debian's testssl.sh TLS 1.2 and 1.3 only and
// no weak cipher; the relay answers on afterwards.
TEST_F(RelayProcessTest, ATlsLinkShowsAScannerOnlyCurrentProtocolsAndStrongCiphers) {
  if (!qor::testing::HaveTlsScanner()) GTEST_SKIP() << "testssl.sh is not installed (Debian: apt-get install testssl.sh)";
  const TlsOutputPorts ports = WriteTlsOutputSettings();
  const uint16_t out = ports.out, cmd = ports.cmd;
  auto relay = Relay();
  ASSERT_TRUE(WaitFor([&] { return qor::testing::Listening(cmd) && qor::testing::Listening(out); }));
  qor::testing::TlsScan(out, folder_).ExpectOnlyCurrentProtocolsAndStrongCiphers();
  EXPECT_NE(AskCommandInterface(cmd, "GetStatus").find(";OutLink=listening;"), std::string::npos);
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
}

// Floods that forge or repeat: refused peers, Froms that change on every message and the relay's
// own port in every spelling are one line a minute each, with the counts; GetStatus counts every
// refused connection, not the lines.
TEST_F(RelayProcessTest, ForgedFromsRefusedPeersAndOwnAddressSpellingsAreOneLineEach) {
  const uint16_t in = FreePort(), cmd = FreePort();
  WriteInputAndCommandInterface(Address(in), ":" + std::to_string(cmd), "SendUnknownCmdResponse=true\n",
                                "AllowedPeers=127.0.0.1\n");
  auto relay = Relay();
  ASSERT_TRUE(WaitFor([&] { return qor::testing::Listening(cmd) && qor::testing::Listening(in); }));
  constexpr int kRefused = 30, kForged = 200;
  for (int i = 0; i < kRefused; ++i) EXPECT_FALSE(SendRaw(in, "x:1:Cmd" + std::string(1, '\0'), "127.0.0.2"));
  for (int i = 0; i < kForged; ++i)
    ASSERT_TRUE(SendRaw(in, "127.0.0.9:" + std::to_string(1000 + i) + ":Cmd" + std::string(1, '\0')));
  const std::string port = std::to_string(cmd);
  const std::string spellings[] = {"127.0.0.1:" + port, "localhost:" + port, "127.0.0.2:" + port, "127.0.0.1:0" + port,
                                   "127.0.0.1:  " + port};
  for (int round = 0; round < 20; ++round)
    for (const std::string& from : spellings) ASSERT_TRUE(SendRaw(cmd, from + ":Foo" + std::string(1, '\0')));
  const std::string answer = AskCommandInterface(cmd, "GetStatus");
  EXPECT_NE(answer.find(";Refused=" + std::to_string(kRefused + 100) + ";"), std::string::npos)
      << "30 connections refused, 100 packets of the relay's own address: " << answer;
  const std::string log = relay->StandardOutput();
  EXPECT_EQ(Occurrences(log, "Refused a connection from 127.0.0.2"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "A message claims From 127.0.0.9:"), 1u) << "one line per real address, not per claim";
  EXPECT_EQ(Occurrences(log, "this relay's own address"), 1u) << "every spelling and local address of the one port";
  EXPECT_NE(log.find("(it would loop; 1 such message since the last line"), std::string::npos) << log;
  EXPECT_EQ(Occurrences(log, "Unknown command\n"), 0u) << "nothing of them answered";
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
}

// One address flooding the TCP/IP input gets its packets a second through and no more, said in one
// line; another address beside it is not held back, and GetStatus counts what was not routed.
TEST_F(RelayProcessTest, AFloodFromOneAddressOnTheInputIsHeldToItsPacketsASecond) {
  const uint16_t in = FreePort(), cmd = FreePort();
  WriteInputAndCommandInterface(Address(in), Address(cmd), "MaxInputPacketsPerSecond=20\n");
  auto relay = Relay();
  ASSERT_TRUE(WaitFor([&] { return qor::testing::Listening(cmd) && qor::testing::Listening(in); }));
  constexpr int kFlood = 100;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFlood; ++i) {
    ASSERT_TRUE(SendRaw(in, "127.0.0.2:7000:Flood;n=" + std::to_string(i) + std::string(1, '\0'), "127.0.0.2"));
    if (i % 20 == 0) {
      ASSERT_TRUE(SendRaw(in, "127.0.0.1:7001:Other;n=" + std::to_string(i) + std::string(1, '\0')));
    }
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  const std::string answer = AskCommandInterface(cmd, "GetStatus");
  const std::string log = relay->StandardOutput();
  const auto arrived = static_cast<long>(Occurrences(log, "<- 127.0.0.2:7000;Flood"));
  EXPECT_GE(arrived, 20) << log;
  EXPECT_LE(arrived, 20 * (seconds + 1)) << "at most 20 in each second the flood took: " << seconds + 1;
  EXPECT_EQ(Occurrences(log, "<- 127.0.0.1:7001;Other"), 5u) << log;
  EXPECT_EQ(Occurrences(log, "Not routed: more than 20 packets a second from 127.0.0.2 on the TCP/IP input"), 1u) << log;
  EXPECT_NE(answer.find(";Refused=" + std::to_string(kFlood - arrived) + ";"), std::string::npos) << answer;
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
}

// Peers that start messages and stop, or hold every descriptor, lock no link out: one address has
// a share of the connections, a silent connection makes room when descriptors run out, and each
// closing is said once a minute with its count.
TEST_F(RelayProcessTest, StartedMessagesAndHeldDescriptorsLockNoLinkOut) {
  const uint16_t in = FreePort(), cmd = FreePort();
  WriteInputAndCommandInterface(Address(in), Address(cmd));
  // Few descriptors, a small budget (under the old charge of 512 KiB a started message, two peers
  // filled it) and a small share per address, so that a few connections show it.
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime opens files of its own (/proc/self/maps, to check a type): out of
  // descriptors it reports errors that are not there. The descriptor part runs in the plain build.
  constexpr rlim_t kFiles = 0;
#else
  constexpr rlim_t kFiles = 96;
#endif
  auto relay = Relay({}, {.blocked = {},
                          .set = {{"QOR_MESSENGER_RECEIVE_BUDGET_MB", "1"}, {"QOR_MESSENGER_PEER_CONNECTIONS", "16"}},
                          .unset = {},
                          .maxFiles = kFiles});
  ASSERT_TRUE(WaitFor([&] { return qor::testing::Listening(cmd) && qor::testing::Listening(in); }));
  std::vector<int> held;
  const std::string header = "127.0.0.1:7000:Cmd;started=";
  for (int i = 0; i < 40; ++i) {
    const int fd = qor::testing::ConnectFrom("127.0.0.1", "127.0.0.1", in);
    ASSERT_GE(fd, 0);
    (void)!::write(fd, header.data(), header.size());
    held.push_back(fd);
  }
  EXPECT_TRUE(SendRaw(in, "127.0.0.2:1:Cmd;through=1" + std::string(1, '\0'), "127.0.0.2"))
      << "another address is served";
  ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().find("more connections at once from one address") !=
                                   std::string::npos; }))
      << relay->Output();
  if (kFiles == 0) {
    for (int fd : held) ::close(fd);
    relay->Signal(SIGTERM);
    EXPECT_EQ(relay->Wait(), 0);
    GTEST_SKIP() << "running out of descriptors is checked in the build without sanitizers: their runtime needs "
                    "descriptors of its own";
  }
  // More silent connections from many addresses than the process has descriptors.
  for (int i = 0; i < 120; ++i) {
    const int fd = qor::testing::ConnectFrom(("127.0.1." + std::to_string(1 + i)).c_str(), "127.0.0.1", in);
    if (fd >= 0) held.push_back(fd);
    ::usleep(2000);
  }
  EXPECT_NE(AskCommandInterface(cmd, "GetStatus").find("GetStatusResponse"), std::string::npos)
      << "the command interface answers" << relay->Output();
  EXPECT_TRUE(SendRaw(in, "127.0.0.2:1:Cmd;through=2" + std::string(1, '\0'), "127.0.0.2")) << "the input too";
  ASSERT_TRUE(WaitFor([&] { return relay->StandardOutput().find("through=2") != std::string::npos; }));
  const std::string log = relay->StandardOutput();
  EXPECT_NE(log.find("out of descriptors"), std::string::npos) << log;
  EXPECT_EQ(Occurrences(log, "more connections at once from one address"), 1u) << "once a minute";
  for (int fd : held) ::close(fd);
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
}

// Two relays wired in a circle (each one's output to the other's input, texts without routing
// information sent on): one command goes round a few times and stops, with a warning, instead of
// going round for ever.
TEST_F(RelayProcessTest, TwoRelaysWiredInACircleStopAfterAFewRounds) {
  const uint16_t inA = FreePort(), outA = FreePort(), inB = FreePort(), outB = FreePort();
  auto relay = [&](const char* name, uint16_t in, uint16_t out, uint16_t otherIn) {
    const std::string ini = folder_ + "/" + name + ".ini";
    std::ofstream(ini) << "[QorRelay]\nActivateRS232=false\nActivateTCPIPIn=true\nActivateTCPIPOut=true\n"
                          "[RouterInNetLink]\nLocalComputerAndPortName="
                       << Address(in) << "\n[RouterOutNetLink]\nLocalComputerAndPortName=" << Address(out)
                       << "\nRemoteComputerAndPortName=" << Address(otherIn) << "\n";
    auto p = std::make_unique<Process>(folder_ + "/" + name + ".log",
                                       std::vector<std::string>{QORRELAY_TOOL, ini, "--log", "-"});
    EXPECT_TRUE(WaitFor([&] { return qor::testing::Listening(in); }, 10s)) << p->Output();
    return p;
  };
  auto a = relay("a", inA, outA, inB);
  auto b = relay("b", inB, outB, inA);
  ASSERT_TRUE(SendRaw(inA, "127.0.0.2:1:Cmd;x=1" + std::string(1, '\0'), "127.0.0.2"));
  ASSERT_TRUE(WaitFor([&] { return (a->StandardOutput() + b->StandardOutput()).find("Not sent on") != std::string::npos; }))
      << a->Output() << b->Output();
  WaitFor([] { return false; }, 1s);
  const std::size_t sentA = Occurrences(a->StandardOutput(), "-> " + Address(inB) + ";Cmd;x=1");
  const std::size_t sentB = Occurrences(b->StandardOutput(), "-> " + Address(inA) + ";Cmd;x=1");
  WaitFor([] { return false; }, 1s);
  EXPECT_EQ(Occurrences(a->StandardOutput(), "-> " + Address(inB) + ";Cmd;x=1"), sentA) << "it has stopped";
  EXPECT_EQ(Occurrences(b->StandardOutput(), "-> " + Address(inA) + ";Cmd;x=1"), sentB);
  EXPECT_LE(sentA + sentB, 2u * (qor::router::RouterCore::kLoopRounds + 2)) << "a few rounds";
  EXPECT_EQ(Occurrences(a->StandardOutput() + b->StandardOutput(), "relays wired in a circle?"), 1u);
  for (auto* p : {a.get(), b.get()}) {
    p->Signal(SIGTERM);
    EXPECT_EQ(p->Wait(), 0);
  }
}

// A hand edit picked up by SIGHUP: each changed key is a line naming what sent the signal; a reload
// that found nothing says so; GetStatus and the metrics date and count the change.
TEST_F(RelayProcessTest, AReloadSaysWhatChangedAndWhoSentTheSignal) {
  const uint16_t cmd = FreePort(), metrics = FreePort();
  std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\nActivateTCPIPCmdInt=true\n[CmdInterfaceNetLink]\n"
                         "LocalComputerAndPortName="
                      << Address(cmd) << "\n[RouterOutNetLink]\nAllowedPeers=10.20.0.0/16\n[Metrics]\nListenAddress="
                      << Address(metrics) << "\n";
  auto relay = Relay({"-hide"});
  ASSERT_TRUE(WaitFor([&] { return qor::testing::Listening(cmd) && qor::testing::Listening(metrics); }));
  EXPECT_NE(AskCommandInterface(cmd, "GetStatus").find(";SettingsChanged=none"), std::string::npos);
  // A signal from a shell that is still there when the relay asks who it is.
  auto hangUpFromAShell = [&] {
    const std::string pidFile = folder_ + "/sender.pid";
    const std::string command = "sh -c 'echo $$ >" + pidFile + "; kill -HUP " + std::to_string(relay->Pid()) +
                                "; sleep 1'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return "SIGHUP from pid " + ReadFile(pidFile).substr(0, ReadFile(pidFile).find('\n')) + " (sh)";
  };
  std::string text = ReadFile(ini_);
  text.replace(text.find("10.20.0.0/16"), 12, "10.20.0.0/16, 10.30.0.5");
  std::ofstream(ini_) << text;
  std::string who = hangUpFromAShell();
  const std::string changed =
      "Settings;RouterOutNetLink.AllowedPeers: 10.20.0.0/16 -> 10.20.0.0/16, 10.30.0.5 (" + who + ")";
  ASSERT_TRUE(WaitFor([&] { return relay->Output().find(changed) != std::string::npos; })) << relay->Output();
  who = hangUpFromAShell();
  ASSERT_TRUE(WaitFor([&] { return relay->Output().find("Settings;No settings changed (" + who + ")") != std::string::npos; }))
      << relay->Output();
  EXPECT_NE(AskCommandInterface(cmd, "GetStatus").find(";SettingsChanged=20"), std::string::npos);
  const std::string page = qor::testing::HttpGet(metrics, "/metrics");
  EXPECT_NE(page.find("qorrelay_settings_changes_total{way=\"reload\"} 1\n"), std::string::npos) << page;
  EXPECT_EQ(page.find("qorrelay_settings_last_change_timestamp_seconds 0\n"), std::string::npos) << page;
  relay->Signal(SIGTERM);
  EXPECT_EQ(relay->Wait(), 0);
}

using qor::testing::SinkStation;

// Megabyte texts forwarded to a station: once idle, the relay's memory is back within 64 MB of
// where it started, however many passed.
TEST_F(RelayProcessTest, MemoryComesBackAfterMegabyteTextsPass) {
  SinkStation station;
  const uint16_t in = FreePort(), out = FreePort();
  std::ofstream(ini_) << "[QorRelay]\nActivateRS232=false\nActivateTCPIPIn=true\nActivateTCPIPOut=true\n"
                         "[RouterInNetLink]\nLocalComputerAndPortName="
                      << Address(in) << "\n[RouterOutNetLink]\nLocalComputerAndPortName=" << Address(out)
                      << "\nRemoteComputerAndPortName=" << Address(station.Port()) << "\n";
  // No log on standard output: the test is about what the relay holds, not about writing 600 MB.
  Process relay(folder_ + "/relay.log", {QORRELAY_TOOL, ini_});
  ASSERT_TRUE(WaitFor([&] { return qor::testing::Listening(in); }, 10s)) << relay.Output();
  ASSERT_TRUE(SendRaw(in, "127.0.0.2:1:Cmd;warm=" + std::string(1 << 20, 'w') + std::string(1, '\0'), "127.0.0.2"));
  ASSERT_TRUE(WaitFor([&] { return station.Received() == 1; }));
  WaitFor([] { return false; }, 500ms);
  const long before = ResidentKb(relay.Pid());
  constexpr int kTexts = 200;
  long peak = before;
  for (int i = 0; i < kTexts; ++i) {
    ASSERT_TRUE(SendRaw(in, "127.0.0.2:1:Cmd" + std::to_string(i) + ";x=" + std::string(1 << 20, 'A') +
                                std::string(1, '\0'),
                        "127.0.0.2"));
    if (i % 20 == 0) peak = std::max(peak, ResidentKb(relay.Pid()));
  }
  ASSERT_TRUE(WaitFor([&] { return station.Received() == kTexts + 1; }, 60s)) << station.Received();
  WaitFor([] { return false; }, 1s);
  const long after = ResidentKb(relay.Pid());
  std::printf("%d texts of 1 MB forwarded: memory %ld kB before, %ld kB at most seen, %ld kB once idle\n", kTexts,
              before, peak, after);
  std::fflush(stdout);
#if !defined(__SANITIZE_ADDRESS__)  // its quarantine keeps freed memory
  EXPECT_LT(after - before, 64 * 1024) << "kB";
#endif
  relay.Signal(SIGTERM);
  EXPECT_EQ(relay.Wait(), 0);
}

}  // namespace
