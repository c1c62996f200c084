// The control on loopback: real sockets, the Qt event loop, and peers written with plain sockets
// where a fault needs one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <array>
#include <list>
#include <cerrno>
#include <thread>

#include "../common/Loopback.h"
#include "messenger/PostriderCtrl.h"
#include "platform/com/Unknown.h"

using namespace qor::messenger;

namespace {

struct Recorder : IPostriderEvents {
  std::vector<std::string> events;
  void Receive(const std::string& f, const std::string& c) override { events.push_back("recv " + f + " " + c); }
  void MessageAck(int32_t id, int32_t, int32_t) override { events.push_back("ack " + std::to_string(id)); }
  void MessageError(int32_t id, int32_t, int32_t msNet) override {
    events.push_back("err " + std::to_string(id) + (msNet == 0 ? " net0" : ""));
  }
  void QueueSize(const std::string& r, int32_t n) override { events.push_back("size " + r + " " + std::to_string(n)); }
  std::size_t Count(const std::string& prefix) const {
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](auto& e) { return e.rfind(prefix, 0) == 0; }));
  }
};

// A control with a reference held by the test.
qor::com::ComPtr<CPostriderCtrl> NewControl(Recorder& r) {
  auto* c = new CPostriderCtrl;
  qor::com::ComPtr<CPostriderCtrl> p(c);
  c->SetEventSink(&r);
  return p;
}

using qor::testing::HeldPort;

// A free port below the ephemeral range, which the outgoing connections of tests running beside
// this one take from (a port of that range, bound and released, may be one of theirs a moment later).
using qor::testing::FreePort;

// A plain blocking client connection to a loopback port; -1 when refused.
int ConnectLoopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  ::close(fd);
  return -1;
}

// Gives a control a listening port on loopback, trying again if a port was taken meanwhile.
uint16_t ListenSomewhere(CPostriderCtrl& c) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    uint16_t p = FreePort();
    c.SetLocalComputerAndPortName(":" + std::to_string(p));
    if (c.CanReceive()) return p;
  }
  ADD_FAILURE() << "no free port";
  return 0;
}

// Runs the event loop until `done` or the time is up.
bool RunUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    if (done()) return true;  // asked once per round: a predicate may consume what it checks
    if (t.elapsed() >= ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

class Postrider : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_messenger";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A widget application, so the widget tests of this executable can share it.
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
  }
};

TEST_F(Postrider, TwoControlsExchangeMessagesBothWays) {
  Recorder ra, rb;
  auto a = NewControl(ra), b = NewControl(rb);
  uint16_t pa = ListenSomewhere(*a.Get()), pb = ListenSomewhere(*b.Get());
  ASSERT_TRUE(a->CanReceive() && b->CanReceive());
  a->SetRemoteComputerAndPortName("127.0.0.1:" + std::to_string(pb));
  EXPECT_EQ(a->Send("Cmd;cam=1"), 1);
  EXPECT_EQ(b->Send("destination=127.0.0.1:" + std::to_string(pa) + ":back"), 1);
  EXPECT_EQ(a->Send(""), 2) << "an empty command travels too";
  ASSERT_TRUE(RunUntil([&] { return ra.Count("ack") == 2 && rb.Count("ack") == 1 && ra.Count("recv") == 1; }));
  EXPECT_EQ(rb.Count("recv 127.0.0.1:" + std::to_string(pa) + " Cmd;cam=1"), 1u) << "From completed with the local end";
  EXPECT_EQ(rb.Count("recv 127.0.0.1:" + std::to_string(pa) + " "), 2u);
  EXPECT_EQ(ra.Count("recv 127.0.0.1:" + std::to_string(pb) + " back"), 1u);
  RunUntil([&] { return a->Queue().empty(); });
  EXPECT_TRUE(a->Queue().empty()) << "acknowledged records go with notification 2";
}

TEST_F(Postrider, IdsQueueWarningsAndQueueSize) {
  Recorder r;
  auto c = NewControl(r);
  c->SetRemoteComputerAndPortName("pc2:5001");
  for (int i = 1; i <= 22; ++i) EXPECT_EQ(c->Send("x"), i);
  EXPECT_EQ(r.events, (std::vector<std::string>{"size pc2:5001 21", "size pc2:5001 22"}));
  EXPECT_EQ(c->GetQueueSize("PC2:5001"), 22);
  EXPECT_EQ(c->GetQueueSize("pc2:5002"), 0);
}

TEST_F(Postrider, AFailureEmptiesThatReceiversQueueOnly) {
  Recorder r;
  auto c = NewControl(r);
  HeldPort deadPort;
  uint16_t dead = deadPort.Port();
  Recorder rr;
  auto live = NewControl(rr);
  uint16_t pl = ListenSomewhere(*live.Get());
  std::string deadAddr = "destination=127.0.0.1:" + std::to_string(dead) + ":";
  c->Send(deadAddr + "1");
  c->Send("destination=127.0.0.1:" + std::to_string(pl) + ":ok");
  c->Send(deadAddr + "2");
  c->Send(deadAddr + "3");
  ASSERT_TRUE(RunUntil([&] { return r.Count("err") == 3 && r.Count("ack") == 1; }));
  std::vector<std::string> errors;
  for (auto& e : r.events)
    if (e.rfind("err", 0) == 0) errors.push_back(e);
  EXPECT_EQ(errors[0].rfind("err 1", 0), 0u);
  EXPECT_EQ(errors[1], "err 3 net0");
  EXPECT_EQ(errors[2], "err 4 net0") << "in queue order, with msNet 0";
  EXPECT_EQ(r.Count("ack 2"), 1u) << "the other receiver is untouched";
}

TEST_F(Postrider, UnusableDestinationStillGetsAnIdAndAnError) {
  Recorder r;
  auto c = NewControl(r);
  EXPECT_EQ(c->Send("no remote set"), 1);
  EXPECT_TRUE(r.events.empty()) << "Send itself never raises the outcome";
  ASSERT_TRUE(RunUntil([&] { return r.Count("err 1") == 1; }));
}

// A receiver that accepts and never answers (a plain listening socket nobody reads from).
struct SilentPeer {
  int fd;
  uint16_t port;
  SilentPeer() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 5);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  int AcceptOne() { return ::accept(fd, nullptr, nullptr); }
  ~SilentPeer() { ::close(fd); }
};

TEST_F(Postrider, NoAcknowledgementFailsAtTheTimeoutAndALateOneIsIgnored) {
  Recorder r;
  auto c = NewControl(r);
  c->SetSendTimeout(1);
  SilentPeer peer;
  c->Send("destination=127.0.0.1:" + std::to_string(peer.port) + ":wait");
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(RunUntil([&] { return r.Count("err 1") == 1; }, 4000));
  EXPECT_GE(t.elapsed(), 900);
  int conn = peer.AcceptOne();
  ASSERT_GE(conn, 0);
  char buf[64];
  ::recv(conn, buf, sizeof buf, 0);
  const char ack = 0x0A;
  ::send(conn, &ack, 1, 0);  // too late
  RunUntil([] { return false; }, 300);
  EXPECT_EQ(r.Count("ack"), 0u);
  EXPECT_EQ(r.Count("err"), 1u) << "exactly one report";
  ::close(conn);
}

TEST_F(Postrider, PeerClosingBeforeTheZeroByteDeliversNothing) {
  Recorder r;
  auto c = NewControl(r);
  uint16_t p = FreePort();
  c->SetLocalComputerAndPortName(":" + std::to_string(p));
  // Listening once the port is free (another test's socket may hold it for a moment: it is tried again).
  ASSERT_TRUE(RunUntil([&] { return qor::testing::Listening(p); }, 10000));
  int fd = ConnectLoopback(p);
  ASSERT_GE(fd, 0);
  ::send(fd, "x:y:half", 8, 0);
  RunUntil([] { return false; }, 100);
  ::close(fd);
  RunUntil([] { return false; }, 200);
  EXPECT_TRUE(r.events.empty());
  // A message in pieces, with bytes after its zero byte, is delivered once and acknowledged.
  fd = ConnectLoopback(p);
  ASSERT_GE(fd, 0);
  ::send(fd, "pc9:1:a", 7, 0);
  RunUntil([] { return false; }, 100);
  ::send(fd, "bc\0junk", 7, 0);
  char ack = 0;
  ASSERT_TRUE(RunUntil([&] { return ::recv(fd, &ack, 1, MSG_DONTWAIT) == 1; }));  // the control runs meanwhile
  EXPECT_EQ(ack, 0x0A);
  ASSERT_TRUE(RunUntil([&] { return r.Count("recv") == 1; }));
  EXPECT_EQ(r.events[0], "recv pc9:1 abc");
  ::close(fd);
}

TEST_F(Postrider, ListenerFollowsTheLocalAddressAndPersistence) {
  Recorder r;
  auto c = NewControl(r);
  EXPECT_FALSE(c->CanReceive());
  uint16_t p = FreePort();
  c->SetLocalComputerAndPortName(":" + std::to_string(p));
  EXPECT_TRUE(c->CanReceive());
  c->SetLocalComputerAndPortName("5000");
  EXPECT_FALSE(c->CanReceive()) << "no port field";
  c->SetRemoteComputerAndPortName("pc2:5001");
  c->SetSendTimeout(7);
  c->SetLocalComputerAndPortName(":" + std::to_string(p));
  qor::com::PropertyBag bag;
  c->Save(bag);
  ASSERT_EQ(bag.Items().size(), 5u);
  EXPECT_EQ(bag.Items()[1].first, "LocalComputerAndPortName");
  EXPECT_EQ(bag.Items()[4].first, "QueueSizeThreshold");
  c->ResetToDefaults();
  EXPECT_FALSE(c->CanReceive());
  EXPECT_EQ(c->SendTimeout(), 60);
  EXPECT_EQ(c->RemoteComputerAndPortName(), "");
  c->Load(bag);
  EXPECT_EQ(c->SendTimeout(), 7);
  EXPECT_EQ(c->RemoteComputerAndPortName(), "pc2:5001");
  EXPECT_TRUE(c->CanReceive()) << "a load restarts the listener";

  qor::com::PropertyStream stream;
  c->Save(stream);
  c->ResetToDefaults();
  c->Load(stream);
  EXPECT_EQ(c->SendTimeout(), 7) << "the stream form keeps the same order";
  EXPECT_EQ(c->RemoteComputerAndPortName(), "pc2:5001");
  std::string damaged = stream.Bytes().substr(0, 12);
  stream.SetBytes(damaged);
  c->Load(stream);
  EXPECT_EQ(c->SendTimeout(), 60) << "what a damaged stream lacks takes its default";
}

TEST_F(Postrider, ManyMessagesToManyReceiversSomeDeadEachAnsweredOnceInOrder) {
  constexpr int kReceivers = 50, kMessages = 10000;
  Recorder sender;
  auto s = NewControl(sender);
  s->SetSendTimeout(5);
  std::vector<qor::com::ComPtr<CPostriderCtrl>> receivers;
  std::vector<Recorder> recorders(kReceivers);
  std::vector<uint16_t> ports;
  std::list<HeldPort> dead;
  for (int i = 0; i < kReceivers; ++i) {
    if (i % 4 == 3) {  // dead receivers: nobody listens there
      ports.push_back(dead.emplace_back().Port());
      continue;
    }
    receivers.push_back(NewControl(recorders[static_cast<std::size_t>(i)]));
    ports.push_back(ListenSomewhere(*receivers.back().Get()));
  }
  std::map<int32_t, int> receiverOf;
  for (int m = 0; m < kMessages; ++m) {
    int to = m % kReceivers;
    int32_t id = s->Send("destination=127.0.0.1:" + std::to_string(ports[static_cast<std::size_t>(to)]) + ":m" + std::to_string(m));
    receiverOf[id] = to;
  }
  ASSERT_TRUE(RunUntil([&] { return sender.Count("ack") + sender.Count("err") == kMessages; }, 60000))
      << sender.Count("ack") << " acks, " << sender.Count("err") << " errors";
  std::map<int32_t, int> answers;
  std::map<int, int32_t> lastAckPerReceiver;
  for (const std::string& e : sender.events) {
    if (e.rfind("size", 0) == 0) continue;
    int32_t id = std::stoi(e.substr(4));
    ++answers[id];
    int to = receiverOf[id];
    if (e.rfind("ack", 0) == 0) {
      EXPECT_GT(id, lastAckPerReceiver[to]) << "in order per receiver";
      lastAckPerReceiver[to] = id;
      EXPECT_NE(to % 4, 3);
    }
  }
  EXPECT_EQ(answers.size(), static_cast<std::size_t>(kMessages));
  for (auto& [id, n] : answers) EXPECT_EQ(n, 1) << id;
}

}  // namespace

namespace {

TEST_F(Postrider, RestartingTheListenerMidMessageDropsItWithoutAcknowledgement) {
  Recorder rx, tx;
  auto receiver = NewControl(rx);
  auto sender = NewControl(tx);
  sender->SetSendTimeout(1);
  uint16_t p = ListenSomewhere(*receiver.Get());
  // Half a message from a plain socket, then the listener restarts, then the rest.
  int fd = ConnectLoopback(p);
  ASSERT_GE(fd, 0);
  ::send(fd, "x:1:half", 8, 0);
  RunUntil([] { return false; }, 100);
  receiver->SetLocalComputerAndPortName(":" + std::to_string(p));
  ASSERT_TRUE(receiver->CanReceive());
  ::send(fd, "rest", 5, MSG_NOSIGNAL);
  char ack = 0;
  bool acked = RunUntil([&] { return ::recv(fd, &ack, 1, MSG_DONTWAIT) == 1; }, 300);
  EXPECT_FALSE(acked) << "the old connection went with the old listener";
  EXPECT_TRUE(rx.events.empty());
  ::close(fd);
  // The restarted listener takes new messages.
  sender->Send("destination=127.0.0.1:" + std::to_string(p) + ":after");
  ASSERT_TRUE(RunUntil([&] { return tx.Count("ack 1") == 1; }));
  EXPECT_EQ(rx.Count("recv"), 1u);
}

TEST_F(Postrider, AHandlerMayRestartTheListenerFromInsideReceive) {
  struct Restarter : Recorder {
    CPostriderCtrl* c = nullptr;
    std::string local;
    void Receive(const std::string& f, const std::string& cmd) override {
      Recorder::Receive(f, cmd);
      c->SetLocalComputerAndPortName(local);  // deletes the connection being handled
    }
  } rx;
  Recorder tx;
  auto receiver = NewControl(rx);
  rx.c = receiver.Get();
  uint16_t p = ListenSomewhere(*receiver.Get());
  rx.local = ":" + std::to_string(p);
  auto sender = NewControl(tx);
  for (int i = 0; i < 3; ++i) sender->Send("destination=127.0.0.1:" + std::to_string(p) + ":m");
  ASSERT_TRUE(RunUntil([&] { return tx.Count("ack") == 3; }));
  EXPECT_EQ(rx.Count("recv"), 3u);
}

}  // namespace

namespace {

TEST_F(Postrider, QueueAndNetworkTimesComeFromThePinnedClock) {
  struct Times : Recorder {
    std::vector<std::array<int32_t, 3>> errors;
    void MessageError(int32_t id, int32_t q, int32_t n) override { errors.push_back({id, q, n}); }
  } r;
  auto c = NewControl(r);
  int64_t now = 1'000'000;
  c->SetClock([&] { return now; });
  c->SetRemoteComputerAndPortName("no-port-here");  // fails as it leaves the queue
  c->Send("a");
  c->Send("b");
  now += 250;  // the pump runs a quarter second after the sends
  ASSERT_TRUE(RunUntil([&] { return r.errors.size() == 2; }));
  EXPECT_EQ(r.errors[0], (std::array<int32_t, 3>{1, 250, 0}));
  EXPECT_EQ(r.errors[1], (std::array<int32_t, 3>{2, 250, 0})) << "dropped with its receiver: msNet 0";
}

TEST_F(Postrider, DestroyingTheControlWithMessagesInFlightRaisesNothing) {
  Recorder r;
  SilentPeer peer;
  {
    auto c = NewControl(r);
    c->SetSendTimeout(1);
    for (int i = 0; i < 3; ++i) c->Send("destination=127.0.0.1:" + std::to_string(peer.port) + ":x");
    RunUntil([&] { return c->SendersInFlight() == 1; }, 1000);
    EXPECT_EQ(c->SendersInFlight(), 1u);
  }
  RunUntil([] { return false; }, 1500);  // past the time-out: detached senders never report
  EXPECT_TRUE(r.events.empty());
}

}  // namespace

#include "platform/com/Identifiers.h"
#include "platform/com/Runtime.h"
#include "platform/text/AnsiText.h"

namespace {

TEST_F(Postrider, TheLibraryStaysLoadedWhileADetachedSenderLives) {
  using namespace qor::automation;
  std::string library = qor::com::InprocServerPath(qor::com::CLSID_PostriderCtrl);
  ASSERT_FALSE(library.empty());
  auto peer = std::make_unique<SilentPeer>();
  {
    qor::com::ComPtr<IDispatch> control;
    std::string reason;
    ASSERT_EQ(qor::com::CreateInstance("POSTRIDER.PostriderCtrl.1", qor::com::IID_IDispatch, control, &reason), S_OK)
        << reason;
    std::vector<Variant> args{Variant(BStr(u"destination=127.0.0.1:") +
                                      qor::platform::FromAnsi(std::to_string(peer->port)) + u":x")};
    Variant id;
    ASSERT_EQ(control->Invoke(DISPID_Send, kMethod, args, &id, nullptr), S_OK);
    RunUntil([] { return false; }, 200);  // the message leaves the queue and connects
  }  // the control goes; its sender is detached and waits for its connection to end
  EXPECT_EQ(qor::com::FreeUnusedLibraries(), 0);
  EXPECT_TRUE(qor::com::IsLibraryLoaded(library));
  peer.reset();  // the connection ends: the sender deletes itself
  RunUntil([&] { return qor::com::FreeUnusedLibraries() == 1; }, 3000);
  EXPECT_FALSE(qor::com::IsLibraryLoaded(library));
}

}  // namespace

namespace {

// Writes all of `bytes` on a non-blocking peer socket while the control runs; false when the
// control closed the connection meanwhile.
bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  bool closed = false;
  RunUntil([&] {
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      closed = true;
      return true;
    }
    return true;
  }, 20000);
  return !closed && sent == bytes.size();
}

// What a peer's connection brings back once the control is done with it: "ack", "closed" or
// "open" (nothing yet).
std::string PeerOutcome(int fd, int ms) {
  std::string outcome = "open";
  RunUntil([&] {
    char b = 0;
    ssize_t n = ::recv(fd, &b, 1, MSG_DONTWAIT);
    if (n == 1 && b == 0x0A) outcome = "ack";
    else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) outcome = "closed";
    return outcome != "open";
  }, ms);
  return outcome;
}

TEST_F(Postrider, AMessageIsDeliveredOnceWhenTheHandlerRunsANestedEventLoop) {
  struct Nested : Recorder {
    int peer = -1;
    void Receive(const std::string& f, const std::string& c) override {
      Recorder::Receive(f, c);
      ::send(peer, "more bytes\0", 11, MSG_NOSIGNAL);  // the peer goes on while the handler waits
      RunUntil([] { return false; }, 200);             // as a message box would
    }
  } r;
  auto c = NewControl(r);
  uint16_t p = ListenSomewhere(*c.Get());
  r.peer = ConnectLoopback(p);
  ASSERT_GE(r.peer, 0);
  ::send(r.peer, "pc1:1:go\0", 9, 0);
  ASSERT_TRUE(RunUntil([&] { return r.Count("recv") >= 1; }));
  RunUntil([] { return false; }, 300);
  EXPECT_EQ(r.Count("recv"), 1u);
  char acks[4];
  RunUntil([] { return false; }, 50);
  EXPECT_EQ(::recv(r.peer, acks, sizeof acks, MSG_DONTWAIT), 1) << "one acknowledgement";
  ::close(r.peer);
}

TEST_F(Postrider, MessagesQueuedFromTheErrorHandlersOfAFailureWaitTheirTurn) {
  // The receiver is down when the first two messages go; the error handler brings it up and sends
  // again. The new message was queued after the failure, so the failure does not take it along.
  struct Resender : Recorder {
    CPostriderCtrl* sender = nullptr;
    qor::com::ComPtr<CPostriderCtrl> receiver;
    Recorder receiverEvents;
    HeldPort dead;
    void MessageError(int32_t id, int32_t q, int32_t n) override {
      Recorder::MessageError(id, q, n);
      if (!receiver) {
        dead.Release();
        receiver = NewControl(receiverEvents);
        receiver->SetLocalComputerAndPortName(":" + std::to_string(dead.Port()));
      }
      if (Count("err") <= 2) sender->Send("again " + std::to_string(id));
    }
  } r;
  auto c = NewControl(r);
  r.sender = c.Get();
  c->SetRemoteComputerAndPortName("127.0.0.1:" + std::to_string(r.dead.Port()));
  c->Send("first");
  c->Send("second");
  ASSERT_TRUE(RunUntil([&] { return r.Count("ack") == 2; })) << ::testing::PrintToString(r.events);
  ASSERT_TRUE(r.receiver && r.receiver->CanReceive());
  ASSERT_EQ(r.events.size(), 4u);
  EXPECT_EQ(r.events[0].rfind("err 1", 0), 0u);
  EXPECT_EQ(std::vector<std::string>(r.events.begin() + 1, r.events.end()),
            (std::vector<std::string>{"err 2 net0", "ack 3", "ack 4"}));
  EXPECT_EQ(r.receiverEvents.Count("recv"), 2u);
}

TEST_F(Postrider, PeersHoldingHalfMessagesShareOneBudget) {
  // Eight peers (eight addresses) each send most of a large message and hold it, without the zero
  // byte. The budget holds four of them; the others are closed without acknowledgement, and the
  // four go on.
  constexpr std::size_t kBudget = 32u << 20, kHeld = 6u << 20;  // each buffer grows to 8 MiB
  Recorder r;
  auto c = NewControl(r);
  ReceiveLimits limits = c->Limits();
  limits.budgetBytes = kBudget;
  c->SetLimits(limits);
  uint16_t p = ListenSomewhere(*c.Get());
  std::vector<int> peers;
  std::vector<bool> held;
  std::string body = "pc1:1:" + std::string(kHeld, 'x');
  for (int i = 0; i < 8; ++i) {
    peers.push_back(qor::testing::ConnectFrom(("127.0.0." + std::to_string(2 + i)).c_str(), "127.0.0.1", p));
    ASSERT_GE(peers.back(), 0);
    held.push_back(SendAll(peers.back(), body));
    RunUntil([] { return false; }, 50);
    EXPECT_LE(c->ReceiveBytesHeld(), kBudget);
  }
  int open = 0;
  for (std::size_t i = 0; i < peers.size(); ++i) {
    std::string outcome = PeerOutcome(peers[i], 200);
    if (outcome == "open") {
      ++open;
      EXPECT_TRUE(SendAll(peers[i], std::string(1, '\0')));
      EXPECT_EQ(PeerOutcome(peers[i], 5000), "ack") << "peer " << i;
    } else {
      EXPECT_EQ(outcome, "closed") << "peer " << i << " was closed without acknowledgement";
    }
    ::close(peers[i]);
  }
  EXPECT_EQ(open, 4);
  EXPECT_EQ(r.Count("recv pc1:1 x"), 4u);
  RunUntil([&] { return c->ReceiveBytesHeld() == 0; }, 1000);
  EXPECT_EQ(c->ReceiveBytesHeld(), 0u);
}

TEST_F(Postrider, ConnectionsThatDeliverNothingAreClosedAtTheIdleLimit) {
  Recorder r;
  auto c = NewControl(r);
  ReceiveLimits limits = c->Limits();
  limits.idleSeconds = 1;
  c->SetLimits(limits);
  uint16_t p = ListenSomewhere(*c.Get());
  int silent = ConnectLoopback(p), slow = ConnectLoopback(p);
  ASSERT_GE(silent, 0);
  ASSERT_GE(slow, 0);
  ASSERT_TRUE(RunUntil([&] { return c->ConnectionsHeld() == 2; }));
  // The slow peer keeps sending a byte now and then, so it is not idle.
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(SendAll(slow, "pc1:1:"));
  for (int i = 0; i < 6; ++i) {
    RunUntil([] { return false; }, 300);
    ASSERT_TRUE(SendAll(slow, "s"));
  }
  EXPECT_EQ(PeerOutcome(silent, 2000), "closed");
  EXPECT_GE(t.elapsed(), 1000);
  ASSERT_TRUE(SendAll(slow, std::string(1, '\0')));
  EXPECT_EQ(PeerOutcome(slow, 2000), "ack");
  EXPECT_EQ(r.Count("recv pc1:1 ssssss"), 1u);
  ::close(silent);
  ::close(slow);
}

TEST_F(Postrider, HostNamesAreResolvedAndAnUnknownNameFailsItsMessage) {
  Recorder rx, tx;
  auto receiver = NewControl(rx);
  uint16_t p = ListenSomewhere(*receiver.Get());
  auto c = NewControl(tx);
  c->SetSendTimeout(5);
  c->Send("destination=localhost:" + std::to_string(p) + ":by name");
  c->Send(std::string("destination=") + qor::testing::kUnknownHost + ":" + std::to_string(p) + ":nowhere");
  ASSERT_TRUE(RunUntil([&] { return tx.Count("ack 1") + tx.Count("err 2") == 2; }, 10000))
      << ::testing::PrintToString(tx.events);
  ASSERT_EQ(rx.Count("recv"), 1u) << "an acknowledgement comes from the receiver, never from a stale notification";
  EXPECT_EQ(rx.events[0].rfind("recv 127.0.0.1:", 0), 0u);
}

}  // namespace

namespace {

using qor::testing::ConnectFrom;

struct PeerRecorder : Recorder {
  CPostriderCtrl* control = nullptr;
  std::vector<std::string> refused, peers;
  void Receive(const std::string& f, const std::string& c) override {
    Recorder::Receive(f, c);
    peers.push_back(control->PeerAddress());
  }
  void PeerRefused(const std::string& address) override { refused.push_back(address); }
};

// Sends one message from `from` and says whether it was acknowledged.
bool SendFrom(const char* from, uint16_t port, const std::string& text) {
  int fd = ConnectFrom(from, "127.0.0.1", port);
  if (fd < 0) return false;
  ::send(fd, text.c_str(), text.size() + 1, MSG_NOSIGNAL);
  char ack = 0;
  const bool acked = RunUntil([&] { return ::recv(fd, &ack, 1, MSG_DONTWAIT) >= 0 || errno != EAGAIN; }, 2000) &&
                     ack == 0x0A;
  ::close(fd);
  return acked;
}

}  // namespace

// Who is heard: the allow-list is checked against the connection's real address, never the From it
// claims; a refused connection is closed unread and reported; a bad entry lets no one in.
TEST_F(Postrider, AllowedPeersDecideOnTheRealAddress) {
  struct Case {
    const char* list;
    const char* from;
    bool heard;
    bool listOk;
  };
  const Case cases[] = {
      {"", "127.0.0.2", true, true},
      {"127.0.0.1", "127.0.0.1", true, true},
      {"127.0.0.1", "127.0.0.2", false, true},
      {"127.0.0.0/30, 10.0.0.1", "127.0.0.2", true, true},
      {"127.0.0.4/30", "127.0.0.2", false, true},
      {"localhost", "127.0.0.1", true, true},
      {"127.0.0.1/33", "127.0.0.1", false, false},
      {"127.0.0.1;x!y", "127.0.0.1", true, false},  // the good entry still counts
      {"x!y", "127.0.0.1", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " from " + c.from);
    PeerRecorder r;
    auto control = NewControl(r);
    r.control = control.Get();
    std::vector<std::string> problems;
    control->SetAllowedPeers(c.list, &problems);
    EXPECT_EQ(problems.empty(), c.listOk);
    const uint16_t port = ListenSomewhere(*control.Get());
    EXPECT_EQ(SendFrom(c.from, port, "6.6.6.6:9:hello"), c.heard);
    RunUntil([&] { return !r.events.empty() || !r.refused.empty(); }, 1000);
    if (c.heard) {
      EXPECT_EQ(r.events, std::vector<std::string>{"recv 6.6.6.6:9 hello"});
      EXPECT_EQ(r.peers, std::vector<std::string>{c.from}) << "the real address, not the claimed From";
      EXPECT_EQ(control->PeerAddress(), "") << "only during Receive";
    } else {
      EXPECT_TRUE(r.events.empty());
      EXPECT_EQ(r.refused, std::vector<std::string>{c.from});
    }
  }
}

TEST_F(Postrider, AListenAddressBindsThatInterfaceOnly) {
  Recorder r;
  auto control = NewControl(r);
  EXPECT_FALSE(control->SetListenAddress("loopback")) << "a dotted address or nothing";
  ASSERT_TRUE(control->SetListenAddress("127.0.0.1"));
  const uint16_t port = ListenSomewhere(*control.Get());
  int elsewhere = ConnectFrom("127.0.0.1", "127.0.0.2", port);
  EXPECT_LT(elsewhere, 0) << "not listening on 127.0.0.2";
  if (elsewhere >= 0) ::close(elsewhere);
  EXPECT_TRUE(SendFrom("127.0.0.2", port, "a:1:x")) << "a peer at any address reaches the bound one";
  ASSERT_TRUE(control->SetListenAddress(""));
  elsewhere = ConnectFrom("127.0.0.1", "127.0.0.2", port);
  EXPECT_GE(elsewhere, 0) << "empty: every interface again";
  if (elsewhere >= 0) ::close(elsewhere);
}

namespace {

struct ShedRecorder : Recorder {
  CPostriderCtrl* control = nullptr;
  std::vector<std::string> shed, failures;
  void ConnectionShed(const std::string& address, const std::string& reason) override {
    shed.push_back(address + " " + reason);
  }
  void MessageError(int32_t id, int32_t q, int32_t n) override {
    Recorder::MessageError(id, q, n);
    failures.push_back(control->FailureReason());
  }
  std::size_t Shed(const std::string& reason) const {
    return static_cast<std::size_t>(
        std::count_if(shed.begin(), shed.end(), [&](auto& e) { return e.find(reason) != std::string::npos; }));
  }
};

}  // namespace

// Peers that start messages and stop (a byte each, a header each) hold what they really sent, not
// what a large message would need; one address cannot take every connection; a message that stops
// coming goes at the stall limit; each closing is reported with its reason.
TEST_F(Postrider, OnePeerStartingManyMessagesCannotLockOthersOut) {
  ShedRecorder r;
  auto c = NewControl(r);
  r.control = c.Get();
  ReceiveLimits limits = c->Limits();
  limits.peerConnections = 8;
  limits.stallSeconds = 1;
  limits.idleSeconds = 30;
  limits.budgetBytes = 1u << 20;  // 256 connections of one byte at the old charge of 4 KiB would be all of it
  c->SetLimits(limits);
  const uint16_t p = ListenSomewhere(*c.Get());
  std::vector<int> flood;
  for (int i = 0; i < 20; ++i) {
    int fd = qor::testing::ConnectFrom("127.0.0.1", "127.0.0.1", p);
    ASSERT_GE(fd, 0);
    SendAll(fd, i % 2 ? "x" : "pc1:1:Cmd;cam=");
    flood.push_back(fd);
  }
  RunUntil([&] { return r.Shed("more connections at once") >= 12; }, 3000);
  EXPECT_EQ(c->ConnectionsHeld(), 8u) << "one address holds its share, no more";
  EXPECT_EQ(r.Shed("more connections at once"), 12u) << ::testing::PrintToString(r.shed);
  EXPECT_LE(c->ReceiveBytesHeld(), 8 * ReceiveAccumulator::kInitialCapacity) << "charged what they hold";
  EXPECT_TRUE(SendFrom("127.0.0.2", p, "pc2:1:through")) << "another address is served meanwhile";
  EXPECT_EQ(r.Count("recv pc2:1 through"), 1u);
  // The started messages stop coming: they go at the stall limit, long before the idle limit.
  ASSERT_TRUE(RunUntil([&] { return c->ConnectionsHeld() == 0; }, 4000)) << c->ConnectionsHeld();
  EXPECT_EQ(r.Shed("127.0.0.1 a message stopped arriving"), 8u) << ::testing::PrintToString(r.shed);
  EXPECT_EQ(c->ReceiveBytesHeld(), 0u);
  for (int fd : flood) ::close(fd);
}

// A text that fails says why: nothing listening, no acknowledgement within the time-out, and those
// behind it in the same station's queue.
TEST_F(Postrider, AFailedMessageSaysWhy) {
  ShedRecorder r;
  auto c = NewControl(r);
  r.control = c.Get();
  c->SetSendTimeout(1);
  HeldPort down;                     // refuses every connection
  HeldPort hung(/*listening=*/true);  // takes the connection and never answers
  c->Send("destination=" + down.Address() + ":1");
  ASSERT_TRUE(RunUntil([&] { return r.Count("err") == 1; }));
  c->Send("destination=" + hung.Address() + ":2");
  c->Send("destination=" + hung.Address() + ":3");
  ASSERT_TRUE(RunUntil([&] { return r.Count("err") == 3; }, 5000));
  EXPECT_EQ(r.failures, (std::vector<std::string>{"refused", "no acknowledgement within the time-out",
                                                  "an earlier text to it failed"}));
  EXPECT_EQ(c->FailureReason(), "") << "only during MessageError";
}
