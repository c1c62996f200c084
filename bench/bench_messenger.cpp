// Messages per second on loopback, side by side in one run:
//   (a) anchor: a plain blocking client (connect, write text and zero byte, read one byte, close)
//       against a plain blocking receiver thread, one message at a time;
//   (b) our control sending to one receiver control (one message in flight, by design);
//   (c) our control sending round-robin to 16 receiver controls;
//   (d) as (b) over TLS, sessions resumed (a connection per message, as always), interleaved with
//       (b) in three rounds each, the best of each kept; with the CPU per message of both (process
//       CPU: both ends, as sender and receiver run in this one process);
//   (e) as (d) with a full handshake for every message (the sender's kept sessions dropped before
//       each one), its CPU per message less that of dropping them.
// Also the heap held by 10,000 queued messages. Certificates (EC P-256) are made by the benchmark.
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <memory>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <filesystem>
#include <time.h>

#include "../tests/common/TestCertificates.h"
#include "messenger/PostriderCtrl.h"

using namespace qor::messenger;

namespace {

constexpr int kMessages = 3000;
const std::string kText = "Cmd;cam=1;speed=1500";

struct Counter : IPostriderEvents {
  int acks = 0, errors = 0;
  void Receive(const std::string&, const std::string&) override {}
  void MessageAck(int32_t, int32_t, int32_t) override { ++acks; }
  void MessageError(int32_t, int32_t, int32_t) override { ++errors; }
  void QueueSize(const std::string&, int32_t) override {}
};

int ListenAnywhere(uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 64);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

double Anchor() {
  uint16_t port = 0;
  int lfd = ListenAnywhere(port);
  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    std::vector<char> buf(4096);
    while (!stop) {
      int c = ::accept(lfd, nullptr, nullptr);
      if (c < 0) continue;
      for (;;) {  // read up to the zero byte
        ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
        if (n <= 0 || std::memchr(buf.data(), 0, static_cast<std::size_t>(n))) break;
      }
      const char ack = 0x0A;
      ::send(c, &ack, 1, MSG_NOSIGNAL);
      ::close(c);
    }
  });
  std::string wire = "127.0.0.1:1:" + kText;
  wire += '\0';
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < kMessages; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL);
    char ack;
    ::recv(fd, &ack, 1, 0);
    ::close(fd);
  }
  double rate = kMessages / (t.nsecsElapsed() / 1e9);
  stop = true;
  // Wake the receiver's accept once more.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(fd);
  receiver.join();
  ::close(lfd);
  return rate;
}

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct TlsFiles {
  std::string relayCert, relayKey, stationCert, stationKey, ca;
};

void GiveTls(CPostriderCtrl& c, const std::string& cert, const std::string& key, const std::string& ca) {
  c.SetTlsCertificate(cert);
  c.SetTlsKey(key);
  c.SetTlsCa(ca);
  c.SetTls(true);
  if (!c.TlsError().empty()) std::fprintf(stderr, "TLS: %s\n", c.TlsError().c_str());
}

struct Run {
  double rate = 0, cpuPerMessage = 0;
};

enum class Handshakes { Resumed, Full };

// The receiver controls live on a thread of their own with its own event loop, as the anchor's
// receiver does (in use, sender and receiver are different programs).
Run Controls(int receivers, const TlsFiles* tls = nullptr, Handshakes handshakes = Handshakes::Resumed,
             int messages = kMessages) {
  Counter counter;
  qor::com::ComPtr<CPostriderCtrl> sender(new CPostriderCtrl);
  sender->SetEventSink(&counter);
  if (tls) GiveTls(*sender.Get(), tls->stationCert, tls->stationKey, tls->ca);
  std::vector<std::string> addresses;
  std::atomic<bool> ready{false};
  std::atomic<QEventLoop*> loopOfReceivers{nullptr};
  std::unique_ptr<QThread> receiverThread(QThread::create([&] {
    std::vector<qor::com::ComPtr<CPostriderCtrl>> rx;
    for (int i = 0; i < receivers; ++i) {
      rx.emplace_back(new CPostriderCtrl);
      if (tls) GiveTls(*rx.back().Get(), tls->relayCert, tls->relayKey, tls->ca);
      for (int attempt = 0; attempt < 20 && !rx.back()->CanReceive(); ++attempt) {
        uint16_t port = 0;
        ::close(ListenAnywhere(port));
        rx.back()->SetLocalComputerAndPortName(":" + std::to_string(port));
        if (rx.back()->CanReceive()) addresses.push_back("destination=127.0.0.1:" + std::to_string(port) + ":");
      }
    }
    QEventLoop loop;
    loopOfReceivers = &loop;
    ready = true;
    loop.exec();
  }));
  receiverThread->start();
  while (!ready) std::this_thread::yield();
  sender->SetQueueSizeThreshold(1 << 30);
  QElapsedTimer t;
  t.start();
  const double cpu = CpuSeconds();
  if (handshakes == Handshakes::Full) {
    // One message at a time, the kept sessions dropped before each (files loaded again).
    for (int i = 0; i < messages; ++i) {
      sender->SetTls(true);
      sender->Send(addresses[static_cast<std::size_t>(i % receivers)] + kText);
      while (counter.acks + counter.errors < i + 1) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  } else {
    for (int i = 0; i < messages; ++i) sender->Send(addresses[static_cast<std::size_t>(i % receivers)] + kText);
    while (counter.acks + counter.errors < messages) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  Run run{messages / (t.nsecsElapsed() / 1e9), (CpuSeconds() - cpu) / messages};
  QMetaObject::invokeMethod(loopOfReceivers.load(), "quit", Qt::QueuedConnection);
  receiverThread->wait();
  if (counter.errors) std::fprintf(stderr, "%d errors\n", counter.errors);
  return run;
}

// The CPU of dropping a control's kept sessions (loading the three files again), per time.
double ReloadCpu(const TlsFiles& tls, int times) {
  qor::com::ComPtr<CPostriderCtrl> c(new CPostriderCtrl);
  GiveTls(*c.Get(), tls.stationCert, tls.stationKey, tls.ca);
  const double cpu = CpuSeconds();
  for (int i = 0; i < times; ++i) c->SetTls(true);
  return (CpuSeconds() - cpu) / times;
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  char pattern[] = "/tmp/qor-bench-messenger-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  TlsFiles tls;
  {
    qor::testing::TestPki pki(folder);
    tls.ca = pki.MakeCa("ca");
    const auto relay = pki.Issue(tls.ca, "relay", {{"localhost"}, {"127.0.0.1"}});
    const auto station = pki.Issue(tls.ca, "oven-01", {{"oven-01"}, {"127.0.0.1"}});
    tls.relayCert = relay.certificate;
    tls.relayKey = relay.key;
    tls.stationCert = station.certificate;
    tls.stationKey = station.key;
  }
  double a = Anchor();
  Run b, d;
  for (int round = 0; round < 3; ++round) {  // interleaved: the machine's drift touches both alike
    Run plain = Controls(1), overTls = Controls(1, &tls);
    if (plain.rate > b.rate) b = plain;
    if (overTls.rate > d.rate) d = overTls;
  }
  constexpr int kFull = 300;
  const Run e = Controls(1, &tls, Handshakes::Full, kFull);
  const double reload = ReloadCpu(tls, kFull);
  const double fullCpu = e.cpuPerMessage - reload;
  double c = Controls(16).rate;
  std::filesystem::remove_all(folder);
  std::size_t before = HeapInUse();
  {
    qor::com::ComPtr<CPostriderCtrl> idle(new CPostriderCtrl);
    idle->SetRemoteComputerAndPortName("pc2:5001");
    idle->SetQueueSizeThreshold(1 << 30);
    for (int i = 0; i < 10000; ++i) idle->Send(kText);
    std::size_t held = HeapInUse() - before;
    std::printf("%-52s %10.0f\n", "(a) anchor, blocking client and receiver, msg/s", a);
    std::printf("%-52s %10.0f  (%.2f of a)\n", "(b) control to one receiver control, msg/s", b.rate, b.rate / a);
    std::printf("%-52s %10.0f  (%.2f of a)\n", "(c) control round-robin to 16 receivers, msg/s", c, c / a);
    std::printf("%-52s %10.0f  (%.2f of b; b/d %.2f)\n", "(d) as b over TLS, sessions resumed, msg/s", d.rate,
                d.rate / b.rate, b.rate / d.rate);
    std::printf("%-52s %10.1f us\n", "    CPU per message, b (both ends)", b.cpuPerMessage * 1e6);
    std::printf("%-52s %10.1f us  (%.2f of b)\n", "    CPU per message, d (both ends)", d.cpuPerMessage * 1e6,
                d.cpuPerMessage / b.cpuPerMessage);
    std::printf("%-52s %10.1f us  (%.2f of b; files reloaded: %.1f us apart)\n",
                "(e) CPU per message, full handshake (both ends)", fullCpu * 1e6, fullCpu / b.cpuPerMessage,
                reload * 1e6);
    std::printf("%-52s %10zu bytes (%zu per message)\n", "heap held by 10,000 queued messages", held, held / 10000);
  }
  return 0;
}
