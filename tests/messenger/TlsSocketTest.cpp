// TLS under the platform socket and in the messenger control, on loopback with real sockets, the Qt
// event loop and certificates the test makes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <filesystem>
#include <functional>
#include <memory>

#include "../common/Loopback.h"
#include "../common/PtyLine.h"
#include "../common/TestCertificates.h"
#include "messenger/PostriderCtrl.h"
#include "platform/net/AsyncSocket.h"

using namespace qor;
using namespace qor::net;
using qor::testing::TestPki;
using qor::testing::WaitFor;

namespace {

class TlsOnLoopback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Kept static because QApplication holds on to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "test_messenger";
    static char* argv[] = {name, nullptr};
    // The offscreen platform lets the suite run without a display; a platform the caller already
    // chose in the environment is left alone.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Made at most once per process and never deleted, so every later suite in the same run reuses
    // it.
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override {
    // The process id and the test's name are both in the path, so processes running side by side
    // and successive tests never share certificate files.
    dir = std::filesystem::temp_directory_path() / ("qor-tls-" + std::to_string(::getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    pki = std::make_unique<TestPki>(dir.string());
    ca = pki->MakeCa("plant-ca");
    relay = pki->Issue(ca, "relay", {{"relay.plant"}, {"127.0.0.1"}});
    oven = pki->Issue(ca, "oven-01", {{"oven-01"}, {"127.0.0.1"}});
  }
  void TearDown() override {
    // The PKI object is released before the directory it was built in is removed.
    pki.reset();
    std::filesystem::remove_all(dir);
  }
  // Loads one side's context from a certificate, its key and the CA file to trust. A failed load
  // is reported with Load's error text, and the null result is still returned, so the caller goes
  // on with no context.
  std::shared_ptr<TlsContext> Context(TlsContext::Side side, const TestPki::Issued& own, const std::string& trust) {
    std::string error;
    auto c = TlsContext::Load(side, {own.certificate, own.key, trust}, error);
    EXPECT_TRUE(c) << error;
    return c;
  }

  std::filesystem::path dir;
  std::unique_ptr<TestPki> pki;
  std::string ca;
  TestPki::Issued relay, oven;
};

// A socket that keeps what it hears and how it ended.
class Peer : public AsyncSocket {
 public:
  // received collects every plain byte the socket gives; closeError stays -1 until OnClose runs.
  std::string received;
  bool connected = false, closed = false, writable = false;
  int closeError = -1;
  void TakeAll() {
    char buffer[4096];
    // Receive is called until it returns 0 or less, so one notification drains everything already
    // buffered.
    for (long n; (n = Receive(buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
  }

 protected:
  // A connect counts only when it ends with error 0.
  void OnConnect(int error) override { connected = error == 0; }
  void OnReceive(int) override { TakeAll(); }
  void OnSend(int) override { writable = true; }
  void OnClose(int error) override {
    // Bytes that arrive together with the close are drained before closed is set, so a test that
    // waits on closed also sees the final bytes.
    TakeAll();
    closed = true;
    closeError = error;
  }
};

// A listener that keeps a single accepted Peer; each new accept replaces the one before.
class Server : public AsyncSocket {
 public:
  std::shared_ptr<const TlsContext> context;
  std::unique_ptr<Peer> accepted;

 protected:
  void OnAccept(int) override {
    accepted = std::make_unique<Peer>();
    // If Accept fails, the Peer is dropped, so tests waiting on server.accepted keep waiting
    // instead of using a dead socket.
    if (!Accept(*accepted)) return accepted.reset();
    // TLS is attached only when a context was given; the plain test leaves context null.
    if (context) accepted->UseTls(context);
    // The accepted peer is not asked for writable notifications; the tests call Send on it
    // directly.
    accepted->AsyncSelect(kAll & ~kWrite);
  }
};

// Runs two rounds, each with a new client socket but the same client context; only the second
// round is expected to resume the TLS session.
TEST_F(TlsOnLoopback, TheSocketCarriesPlainBytesBothWaysInsideTls) {
  Server server;
  server.context = Context(TlsContext::Side::Server, relay, ca);
  // Port 0 lets the system pick one; LocalPort reads it back.
  ASSERT_TRUE(server.Create(0, 0x7F000001) && server.Listen(8));
  server.AsyncSelect(AsyncSocket::kAccept);
  const std::string port = std::to_string(server.LocalPort());
  auto client = Context(TlsContext::Side::Client, oven, ca);
  // A large message too, so records wait for room in the socket and go on writable notifications.
  const std::string big(3 << 20, 'x');
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Peer c;
    ASSERT_TRUE(c.Create());
    c.UseTls(client, "127.0.0.1:" + port);
    // Writable notifications stay off until the connection is made.
    c.AsyncSelect(AsyncSocket::kAll & ~AsyncSocket::kWrite);
    const int rc = c.Connect("127.0.0.1", server.LocalPort());
    // Connect can finish at once (0) or still be in progress (EINPROGRESS); the wait below accepts
    // rc == 0 without waiting for OnConnect.
    ASSERT_TRUE(rc == 0 || rc == EINPROGRESS) << rc;
    ASSERT_TRUE(WaitFor([&] { return c.connected || rc == 0; }));
    c.AsyncSelect(AsyncSocket::kAll);  // asks for one writable notification, as without TLS
    ASSERT_TRUE(WaitFor([&] { return c.writable; }));
    // Built with an explicit length, so the terminating NUL is part of the message: 20 characters
    // plus NUL makes 21 bytes.
    const std::string hello = std::string("oven-01:Start;line=4\0", 21);
    // Send reports the plain byte count even though TLS records go on the wire.
    ASSERT_EQ(c.Send(hello.data(), hello.size()), static_cast<long>(hello.size()));
    // The server's copy equals hello only after the handshake and decryption; on failure the
    // stream shows how many bytes had arrived.
    ASSERT_TRUE(WaitFor([&] { return server.accepted && server.accepted->received == hello; }))
        << (server.accepted ? server.accepted->received.size() : 0);
    // The server takes the client's identity from the oven certificate: its name oven-01 and its
    // address 127.0.0.1.
    EXPECT_EQ(server.accepted->TlsPeerIdentity(), "oven-01");
    EXPECT_TRUE(server.accepted->TlsPeerHasIdentity("127.0.0.1"));
    // All 3 MiB are taken in one call; the client waits for them below.
    ASSERT_EQ(server.accepted->Send(big.data(), big.size()), static_cast<long>(big.size()));
    // 0x0A is the newline that the expected text big + "\n" ends with.
    const char ack = 0x0A;
    server.accepted->Send(&ack, 1);
    // The bigger wait covers the whole large transfer plus the one extra byte.
    ASSERT_TRUE(WaitFor([&] { return c.received.size() == big.size() + 1; }, std::chrono::seconds(20))) << c.received.size();
    EXPECT_EQ(c.received, big + "\n");
    EXPECT_EQ(c.TlsPeerIdentity(), "relay.plant");
    EXPECT_EQ(c.TlsResumed(), round == 1) << "the second connection to the station resumes the first's session";
    // Destroying the accepted peer ends the connection; the client must then see a close with
    // error 0 and no TLS refusal.
    server.accepted.reset();
    ASSERT_TRUE(WaitFor([&] { return c.closed; }));
    EXPECT_EQ(c.closeError, 0);
    EXPECT_EQ(c.TlsFailure(), TlsRefusal::None);
  }
}

// The client's certificate comes from a CA the server does not trust, while the client does trust
// the server's CA, so the server refuses the client.
TEST_F(TlsOnLoopback, ARefusedClientEndsWithAReasonOnBothSides) {
  Server server;
  server.context = Context(TlsContext::Side::Server, relay, ca);
  ASSERT_TRUE(server.Create(0, 0x7F000001) && server.Listen(8));
  server.AsyncSelect(AsyncSocket::kAccept);
  const std::string otherCa = pki->MakeCa("other-ca");
  // Same name as the real oven certificate but no address, issued by other-ca.
  auto stranger = Context(TlsContext::Side::Client, pki->Issue(otherCa, "oven-01", {{"oven-01"}, {}}), ca);
  Peer c;
  ASSERT_TRUE(c.Create());
  c.UseTls(stranger, "127.0.0.1:" + std::to_string(server.LocalPort()));
  c.AsyncSelect(AsyncSocket::kAll & ~AsyncSocket::kWrite);
  c.Connect("127.0.0.1", server.LocalPort());
  const std::string text("x:y\0", 4);
  // Sent before any handshake could succeed; the server must end up with none of it in plain form.
  c.Send(text.data(), text.size());
  ASSERT_TRUE(WaitFor([&] { return server.accepted && server.accepted->closed && c.closed; }));
  EXPECT_EQ(server.accepted->closeError, AsyncSocket::kTlsFailed);
  EXPECT_EQ(server.accepted->TlsFailure(), TlsRefusal::UnknownCa) << server.accepted->TlsFailureText();
  // rfind(x, 0) == 0 tests that the text starts with x.
  EXPECT_EQ(server.accepted->TlsFailureText().rfind("unknown CA", 0), 0u) << server.accepted->TlsFailureText();
  EXPECT_EQ(server.accepted->received, "") << "nothing plain came through";
  EXPECT_FALSE(server.accepted->IsOpen());
  EXPECT_EQ(c.closeError, AsyncSocket::kTlsFailed);
  EXPECT_NE(c.TlsFailureText(), "");
}

// With no context on either side, every TLS accessor reports nothing: not used, no refusal, no
// identity.
TEST_F(TlsOnLoopback, ASocketWithoutTlsIsUnchanged) {
  Server server;  // no context: plain
  ASSERT_TRUE(server.Create(0, 0x7F000001) && server.Listen(8));
  server.AsyncSelect(AsyncSocket::kAccept);
  Peer c;
  ASSERT_TRUE(c.Create());
  c.AsyncSelect(AsyncSocket::kAll & ~AsyncSocket::kWrite);
  c.Connect("127.0.0.1", server.LocalPort());
  ASSERT_TRUE(WaitFor([&] { return c.connected && server.accepted; }));
  c.Send("abc", 3);
  ASSERT_TRUE(WaitFor([&] { return server.accepted->received == "abc"; }));
  EXPECT_FALSE(c.UsesTls());
  EXPECT_EQ(c.TlsFailure(), TlsRefusal::None);
  EXPECT_EQ(c.TlsPeerIdentity(), "");
}

// ---- the messenger control ----

struct Events : messenger::IPostriderEvents {
  // Set by NewControl; Receive and MessageError read from it, so it must be set before any event
  // arrives.
  messenger::CPostriderCtrl* control = nullptr;
  std::vector<std::string> received, errors, shed;
  int acks = 0;
  void Receive(const std::string& f, const std::string& c) override {
    // PeerIdentity and PeerAddress are read inside Receive, the only time they are filled, as
    // checked further down.
    received.push_back(f + " " + c + " <- " + control->PeerIdentity() + " (" + control->PeerAddress() + ")");
  }
  void MessageAck(int32_t, int32_t, int32_t) override { ++acks; }
  // FailureReason is read at the moment of each error and kept as text.
  void MessageError(int32_t, int32_t, int32_t) override { errors.push_back(control->FailureReason()); }
  void QueueSize(const std::string&, int32_t) override {}
  void ConnectionShed(const std::string& a, const std::string& why) override { shed.push_back(a + ": " + why); }
};

// Links the control and the event sink both ways before anything can fire.
com::ComPtr<messenger::CPostriderCtrl> NewControl(Events& e) {
  auto* c = new messenger::CPostriderCtrl;
  com::ComPtr<messenger::CPostriderCtrl> p(c);
  c->SetEventSink(&e);
  e.control = c;
  return p;
}

// TLS is switched on last, after all three files are set; TLS errors only appear once it is on.
void GiveTls(messenger::CPostriderCtrl& c, const TestPki::Issued& own, const std::string& ca) {
  c.SetTlsCertificate(own.certificate);
  c.SetTlsKey(own.key);
  c.SetTlsCa(ca);
  c.SetTls(true);
}

// Another process can take a port that FreePort just reported, so up to 20 ports are tried until
// CanReceive confirms a listener. Returns 0, and fails the test, when none works.
uint16_t ListenSomewhere(messenger::CPostriderCtrl& c) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const uint16_t p = qor::testing::FreePort();
    c.SetLocalComputerAndPortName(":" + std::to_string(p));
    if (c.CanReceive()) return p;
  }
  ADD_FAILURE() << "no free port";
  return 0;
}

TEST_F(TlsOnLoopback, ControlsExchangeMessagesOverTlsAndNameThePeer) {
  Events ea, eb;
  auto a = NewControl(ea), b = NewControl(eb);
  GiveTls(*a.Get(), oven, ca);
  GiveTls(*b.Get(), relay, ca);
  ASSERT_EQ(a->TlsError(), "");
  const uint16_t pb = ListenSomewhere(*b.Get());
  a->SetLocalComputerAndPortName(":7001");
  a->SetRemoteComputerAndPortName("127.0.0.1:" + std::to_string(pb));
  for (int i = 0; i < 3; ++i) a->Send("Cmd;n=" + std::to_string(i));
  // On timeout, prints the first error reason, if there was one.
  ASSERT_TRUE(WaitFor([&] { return ea.acks == 3; })) << (ea.errors.empty() ? "" : ea.errors[0]);
  EXPECT_EQ(eb.received, (std::vector<std::string>{"127.0.0.1:7001 Cmd;n=0 <- oven-01 (127.0.0.1)",
                                                   "127.0.0.1:7001 Cmd;n=1 <- oven-01 (127.0.0.1)",
                                                   "127.0.0.1:7001 Cmd;n=2 <- oven-01 (127.0.0.1)"}));
  EXPECT_EQ(b->PeerIdentity(), "") << "only during Receive";

  // A control without TLS is refused by the TLS listener, with the reason; nothing is delivered.
  Events ep;
  auto plain = NewControl(ep);
  // A short send time-out, so the refused message turns into an error within the wait.
  plain->SetSendTimeout(2);
  plain->SetRemoteComputerAndPortName("127.0.0.1:" + std::to_string(pb));
  plain->Send("plain");
  ASSERT_TRUE(WaitFor([&] { return !eb.shed.empty(); }));
  // The TLS listener names the plain peer's address and a reason starting with "not TLS".
  EXPECT_EQ(eb.shed[0].rfind("127.0.0.1: TLS refused (not TLS", 0), 0u) << eb.shed[0];
  ASSERT_TRUE(WaitFor([&] { return !ep.errors.empty(); }));
  // Still exactly the three messages from a: nothing from the plain control got through.
  EXPECT_EQ(eb.received.size(), 3u);
}

// The control first listens in plain form; switching TLS on with a key file that is missing must
// stop that listener instead of staying plain.
TEST_F(TlsOnLoopback, FilesThatCannotBeUsedStopTheControlInsteadOfGoingPlain) {
  Events e;
  auto c = NewControl(e);
  const uint16_t port = ListenSomewhere(*c.Get());
  ASSERT_TRUE(c->CanReceive());
  c->SetTlsCertificate(oven.certificate);
  c->SetTlsKey((dir / "missing.key").string());
  c->SetTlsCa(ca);
  // While TLS is off, the files are not loaded, so a wrong key path raises no error yet.
  EXPECT_EQ(c->TlsError(), "") << "TLS is off: nothing is loaded";
  c->SetTls(true);
  EXPECT_NE(c->TlsError().find("missing.key"), std::string::npos) << c->TlsError();
  EXPECT_FALSE(c->CanReceive()) << "no plain listener instead";
  c->SetRemoteComputerAndPortName("127.0.0.1:" + std::to_string(port));
  c->Send("x");
  // A send fails too, and its reason names the key file.
  ASSERT_TRUE(WaitFor([&] { return !e.errors.empty(); }));
  EXPECT_EQ(e.errors[0].rfind("TLS refused (the key file", 0), 0u) << e.errors[0];
  // Setting a usable key clears the error and brings the listener back at once.
  c->SetTlsKey(oven.key);
  EXPECT_EQ(c->TlsError(), "");
  EXPECT_TRUE(c->CanReceive());
}

// Both stores get the TLS properties after the five plain ones: nine items in the bag, with Tls at
// index 5 and TlsCa last at index 8.
TEST_F(TlsOnLoopback, TheTlsPropertiesPersistAfterTheOthers) {
  Events e;
  auto c = NewControl(e);
  c->SetSendTimeout(9);
  GiveTls(*c.Get(), oven, ca);
  com::PropertyBag bag;
  c->Save(bag);
  ASSERT_EQ(bag.Items().size(), 9u);
  EXPECT_EQ(bag.Items()[5].first, "Tls");
  EXPECT_EQ(bag.Items()[8].first, "TlsCa");
  com::PropertyStream stream;
  c->Save(stream);
  // ResetToDefaults clears Tls and the key, so the values after Load can only have come from the
  // store.
  c->ResetToDefaults();
  EXPECT_FALSE(c->Tls());
  EXPECT_EQ(c->TlsKey(), "");
  c->Load(bag);
  EXPECT_TRUE(c->Tls());
  EXPECT_EQ(c->TlsKey(), oven.key);
  EXPECT_EQ(c->TlsError(), "");
  c->ResetToDefaults();
  // The stream round trip also restores the plain property saved before it (time-out 9).
  c->Load(stream);
  EXPECT_EQ(c->SendTimeout(), 9);
  EXPECT_TRUE(c->Tls());
  EXPECT_EQ(c->TlsCa(), ca);

  // Without TLS the stores are as before: nothing of it is written.
  c->ResetToDefaults();
  com::PropertyBag plainBag;
  c->Save(plainBag);
  // With TLS off, the bag keeps the five plain items, and the stream contains no "Tls" bytes at
  // all.
  EXPECT_EQ(plainBag.Items().size(), 5u);
  com::PropertyStream plainStream;
  c->Save(plainStream);
  EXPECT_EQ(plainStream.Bytes().find("Tls"), std::string::npos);
}

}  // namespace
