// postrider over TLS, as two real processes on loopback with certificates the test makes: what a
// station with a certificate from the plant's CA sends arrives as it was sent; every other sender is
// refused, nothing is delivered, and the refusal is said.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../common/Loopback.h"
#include "../common/TestCertificates.h"
#include "../common/TlsScan.h"
#include "ToolRun.h"

using namespace qor::tools::testing;
using qor::testing::TestPki;

namespace {

std::string Port() { return std::to_string(qor::testing::FreePort()); }

ToolResult Postrider(const std::vector<std::string>& args) { return RunTool(POSTRIDER_TOOL, args); }

std::vector<std::string> TlsArgs(const TestPki::Issued& own, const std::string& ca) {
  return {"--tls-cert", own.certificate, "--tls-key", own.key, "--tls-ca", ca};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class PostriderTls : public ::testing::Test {
 protected:
  TempDir dir;
  TestPki pki{dir.Path()};
  std::string ca = pki.MakeCa("plant-ca");
  // The listener's certificate names 127.0.0.1 only; the station's is oven-01's.
  TestPki::Issued listener = pki.Issue(ca, "relay", {{"relay.plant"}, {"127.0.0.1"}});
  TestPki::Issued station = pki.Issue(ca, "oven-01", {{"oven-01"}, {"127.0.0.1"}});
};

TEST_F(PostriderTls, AStationOfThePlantIsHeardByteForByteAndNamed) {
  const std::string port = Port();
  BackgroundTool l(POSTRIDER_TOOL, std::vector<std::string>{"listen", ":" + port} + TlsArgs(listener, ca));
  ASSERT_TRUE(l.WaitForErrors("listening on")) << l.Errors();
  // Bytes the messenger carries as they are: separators, a colon, non-ASCII.
  const std::string text = "Cmd;cam=1:a b\tæøå~";
  ToolResult sent = Postrider(std::vector<std::string>{"send", "127.0.0.1:" + port, text, "--from", ":1234",
                                                       "--timeout", "5"} +
                              TlsArgs(station, ca));
  ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
  EXPECT_EQ(sent.out.rfind("MessageAck id=1 ", 0), 0u) << sent.out;
  ASSERT_TRUE(l.WaitForOutput("\n")) << l.Errors();
  EXPECT_EQ(l.Output(), "127.0.0.1:1234\tCmd;cam=1:a b\\tæøå~\n");
  // Who proved to be at the other end, with the address it really came from.
  EXPECT_TRUE(l.WaitForErrors("postrider: <- oven-01 (127.0.0.1)\n")) << l.Errors();
}

TEST_F(PostriderTls, EverySenderWithoutTheRightCertificateIsRefusedAndNothingDelivered) {
  const std::string port = Port();
  BackgroundTool l(POSTRIDER_TOOL, std::vector<std::string>{"listen", ":" + port} + TlsArgs(listener, ca));
  ASSERT_TRUE(l.WaitForErrors("listening on")) << l.Errors();
  const std::string otherCa = pki.MakeCa("other-ca");
  TestPki::Options expired{{"oven-02"}, {"127.0.0.1"}, -30, -1};
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string senderSays, listenerSays;  // empty: not checked on that side
  } cases[] = {
      {"another CA", TlsArgs(pki.Issue(otherCa, "intruder", {{"oven-01"}, {"127.0.0.1"}}), ca) + std::vector<std::string>{"127.0.0.1:" + port},
       "TLS refused", "TLS refused (unknown CA"},
      {"expired", TlsArgs(pki.Issue(ca, "oven-02", expired), ca) + std::vector<std::string>{"127.0.0.1:" + port},
       "TLS refused", "TLS refused (expired"},
      // The listener's certificate names 127.0.0.1, not 127.0.0.2 (loopback too, another host).
      {"name mismatch", TlsArgs(station, ca) + std::vector<std::string>{"127.0.0.2:" + port},
       "TLS refused (name mismatch", ""},
      {"plain text", {"127.0.0.1:" + port}, "", "TLS refused (not TLS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The address last among the options: postrider takes operands anywhere.
    std::vector<std::string> args{"send"};
    args.push_back(c.args.back());
    args.push_back("must not arrive");
    args.insert(args.end(), c.args.begin(), c.args.end() - 1);
    args.insert(args.end(), {"--timeout", "3"});
    ToolResult r = Postrider(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("MessageError id=1 ", 0), 0u) << r.out;
    if (!c.senderSays.empty()) {
      EXPECT_NE(r.err.find(c.senderSays), std::string::npos) << r.err;
    }
    if (!c.listenerSays.empty()) {
      EXPECT_TRUE(l.WaitForErrors(c.listenerSays)) << l.Errors();
    }
  }
  EXPECT_EQ(l.Output(), "") << "nothing was delivered";
  // The listener still takes its own stations.
  ToolResult good = Postrider(std::vector<std::string>{"send", "127.0.0.1:" + port, "still here", "--timeout", "5"} +
                              TlsArgs(station, ca));
  EXPECT_EQ(good.status, 0) << good.err;
}

TEST_F(PostriderTls, AKeyOthersMayReadIsRefusedWithItsReason) {
  ASSERT_EQ(::chmod(station.key.c_str(), 0644), 0);
  for (const char* verb : {"send", "listen"}) {
    SCOPED_TRACE(verb);
    std::vector<std::string> args = std::string(verb) == "send"
                                        ? std::vector<std::string>{"send", "127.0.0.1:" + Port(), "x"}
                                        : std::vector<std::string>{"listen", ":" + Port()};
    ToolResult r = Postrider(args + TlsArgs(station, ca));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("postrider: TLS cannot be used: the key file " + station.key +
                              " may be read by others (mode 0644)",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(r.err.find("listening on"), std::string::npos) << "never plain instead";
  }
}

TEST_F(PostriderTls, TlsTakesAllThreeFilesOrNone) {
  for (const std::vector<std::string>& partial :
       {std::vector<std::string>{"--tls-cert", station.certificate},
        std::vector<std::string>{"--tls-cert", station.certificate, "--tls-key", station.key},
        std::vector<std::string>{"--tls-ca", ca}}) {
    ToolResult r = Postrider(std::vector<std::string>{"send", "127.0.0.1:1", "x"} + partial);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "postrider: TLS takes all three of --tls-cert, --tls-key and --tls-ca, or none of them\n"
                     "Try 'postrider --help' for more information.\n");
  }
  EXPECT_NE(Postrider({"--help"}).out.find("--tls-cert FILE --tls-key FILE --tls-ca FILE"), std::string::npos);
}

// Garbage where a TLS hello should be: the listener closes that connection at once and goes on.
TEST_F(PostriderTls, AListenerFedGarbageBeforeTheHandshakeClosesCleanly) {
  const std::string port = Port();
  BackgroundTool l(POSTRIDER_TOOL, std::vector<std::string>{"listen", ":" + port} + TlsArgs(listener, ca));
  ASSERT_TRUE(l.WaitForErrors("listening on")) << l.Errors();
  const std::string garbage[] = {std::string("\x16\x03\x01\x00\x05garbage-after-a-record-header", 34),
                                 std::string("\x00\xff\x16\x03", 4), "GET / HTTP/1.0\r\n\r\n"};
  for (const std::string& bytes : garbage) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    // The listener closes: end of stream (after any alert it sends), or a reset.
    pollfd p{fd, POLLIN, 0};
    bool closed = false;
    char buffer[512];
    while (!closed && ::poll(&p, 1, 10000) == 1) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      closed = n <= 0;
    }
    ::close(fd);
    EXPECT_TRUE(closed) << "the listener kept a connection that sent garbage";
  }
  EXPECT_TRUE(l.WaitForErrors("TLS refused")) << l.Errors();
  ToolResult good = Postrider(std::vector<std::string>{"send", "127.0.0.1:" + port, "after garbage", "--timeout", "5"} +
                              TlsArgs(station, ca));
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_TRUE(l.WaitForOutput("\tafter garbage\n")) << l.Output();
}

// A TLS station sending to a listener without TLS: told at once, not left to stall.
TEST_F(PostriderTls, APlainListenerRefusesATlsHello) {
  const std::string port = Port();
  BackgroundTool l(POSTRIDER_TOOL, {"listen", ":" + port});
  ASSERT_TRUE(l.WaitForErrors("listening on")) << l.Errors();
  ToolResult r = Postrider(std::vector<std::string>{"send", "127.0.0.1:" + port, "x", "--timeout", "5"} +
                           TlsArgs(station, ca));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("TLS refused"), std::string::npos) << r.err;
  EXPECT_TRUE(l.WaitForErrors("a TLS hello on a listener without TLS")) << l.Errors();
  EXPECT_EQ(l.Output(), "");
}

// A station that speaks TLS 1.2 resumes its session by identifier at every connection after its
// first, as a TLS 1.3 station resumes by ticket (the openssl tool as the station).
TEST_F(PostriderTls, ATls12StationResumesEveryTime) {
  const char* openssl = "/usr/bin/openssl";
  if (::access(openssl, X_OK) != 0) GTEST_SKIP() << "no openssl tool in /usr/bin (Debian: apt-get install openssl)";
  const std::string port = Port();
  BackgroundTool l(POSTRIDER_TOOL, std::vector<std::string>{"listen", "127.0.0.1:" + port} + TlsArgs(listener, ca));
  ASSERT_TRUE(l.WaitForErrors("listening on")) << l.Errors();
  // -reconnect: the first connection, then five more with its session.
  const ToolResult r = RunTool(openssl, {"s_client", "-tls1_2", "-reconnect", "-connect", "127.0.0.1:" + port, "-cert",
                                         station.certificate, "-key", station.key, "-CAfile", ca});
  std::size_t reused = 0;
  for (std::size_t at = r.out.find("\nReused, TLSv1.2"); at != std::string::npos; at = r.out.find("\nReused, TLSv1.2", at + 1))
    ++reused;
  EXPECT_EQ(reused, 5u) << r.out << r.err;
}

// Debian's testssl.sh against a TLS listener on loopback: TLS 1.2 and 1.3 only, no weak cipher.
TEST_F(PostriderTls, AScannerFindsNoOldProtocolAndNoWeakCipher) {
  if (!qor::testing::HaveTlsScanner()) GTEST_SKIP() << "testssl.sh is not installed (Debian: apt-get install testssl.sh)";
  const std::string port = Port();
  BackgroundTool l(POSTRIDER_TOOL, std::vector<std::string>{"listen", "127.0.0.1:" + port} + TlsArgs(listener, ca));
  ASSERT_TRUE(l.WaitForErrors("listening on")) << l.Errors();
  qor::testing::TlsScan(static_cast<uint16_t>(std::stoi(port)), dir.Path()).ExpectOnlyCurrentProtocolsAndStrongCiphers();
}

// The recipe of docs/security.md for a station that speaks only plain text: stunnel beside it
// carries its messages over TLS to a TLS listener, and a TLS sender's messages to it, both ways
// checked against the plant's CA.
TEST_F(PostriderTls, StunnelBringsAPlainStationOntoTls) {
  const char* stunnel = "/usr/bin/stunnel4";
  if (::access(stunnel, X_OK) != 0) GTEST_SKIP() << "stunnel4 is not installed (Debian: apt-get install stunnel4)";
  const std::string relayPort = Port(), toRelay = Port(), fromRelay = Port(), stationPort = Port();
  const TestPki::Issued foreign = pki.Issue(ca, "press-07", {{"press-07"}, {"127.0.0.1"}});
  WriteFile(dir / "stunnel.conf",
            "foreground = yes\npid =\nsyslog = no\noutput = " + (dir / "stunnel.log") +
                "\n"
                "[to-relay]\nclient = yes\naccept = 127.0.0.1:" + toRelay + "\nconnect = 127.0.0.1:" + relayPort +
                "\ncert = " + foreign.certificate + "\nkey = " + foreign.key + "\nCAfile = " + ca +
                "\nverifyChain = yes\ncheckIP = 127.0.0.1\nsslVersionMin = TLSv1.2\n"
                "[from-relay]\naccept = 127.0.0.1:" + fromRelay + "\nconnect = 127.0.0.1:" + stationPort +
                "\ncert = " + foreign.certificate + "\nkey = " + foreign.key + "\nCAfile = " + ca +
                "\nverifyChain = yes\nrequireCert = yes\nsslVersionMin = TLSv1.2\n");
  BackgroundTool tunnel(stunnel, {dir / "stunnel.conf"});
  BackgroundTool relay(POSTRIDER_TOOL,
                       std::vector<std::string>{"listen", "127.0.0.1:" + relayPort} + TlsArgs(listener, ca));
  BackgroundTool plainStation(POSTRIDER_TOOL, {"listen", "127.0.0.1:" + stationPort});
  ASSERT_TRUE(relay.WaitForErrors("listening on")) << relay.Errors();
  ASSERT_TRUE(plainStation.WaitForErrors("listening on")) << plainStation.Errors();
  // stunnel has no line to wait for: its ports answer once it runs.
  ToolResult up;
  for (int i = 0; i < 50; ++i) {
    up = Postrider({"send", "127.0.0.1:" + toRelay, "Status;line=4", "--from", "127.0.0.1:" + stationPort, "--timeout", "5"});
    if (up.status == 0) break;
    ::usleep(100000);
  }
  ASSERT_EQ(up.status, 0) << up.err << ReadFile(dir / "stunnel.log");
  EXPECT_TRUE(relay.WaitForOutput("127.0.0.1:" + stationPort + "\tStatus;line=4\n")) << relay.Output();
  EXPECT_TRUE(relay.WaitForErrors("postrider: <- press-07 (127.0.0.1)")) << relay.Errors();
  ToolResult down = Postrider(std::vector<std::string>{"send", "127.0.0.1:" + fromRelay, "Cmd;cam=1", "--timeout", "5"} +
                              TlsArgs(listener, ca));
  ASSERT_EQ(down.status, 0) << down.err << ReadFile(dir / "stunnel.log");
  EXPECT_TRUE(plainStation.WaitForOutput("\tCmd;cam=1\n")) << plainStation.Output();
  // A sender without a certificate of the plant's CA gets nothing through the tunnel either.
  const std::string otherCa = pki.MakeCa("other-ca");
  ToolResult stranger = Postrider(std::vector<std::string>{"send", "127.0.0.1:" + fromRelay, "intruder", "--timeout", "3"} +
                                  TlsArgs(pki.Issue(otherCa, "intruder", {{"intruder"}, {"127.0.0.1"}}), ca));
  EXPECT_EQ(stranger.status, 1);
  EXPECT_EQ(plainStation.Output().find("intruder"), std::string::npos);
}

}  // namespace
