// Messages per second on loopback, side by side in one run:
//   (a) anchor: a plain blocking client (connect, write text and zero byte, read one byte, close)
//       against a plain blocking receiver thread, one message at a time;
//   (b) our control sending to one receiver control (one message in flight, by design);
//   (c) our control sending round-robin to 16 receiver controls.
// Also the heap held by 10,000 queued messages.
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

// The receiver controls live on a thread of their own with its own event loop, as the anchor's
// receiver does (in use, sender and receiver are different programs).
double Controls(int receivers) {
  Counter counter;
  qor::com::ComPtr<CPostriderCtrl> sender(new CPostriderCtrl);
  sender->SetEventSink(&counter);
  std::vector<std::string> addresses;
  std::atomic<bool> ready{false};
  std::atomic<QEventLoop*> loopOfReceivers{nullptr};
  std::unique_ptr<QThread> receiverThread(QThread::create([&] {
    std::vector<qor::com::ComPtr<CPostriderCtrl>> rx;
    for (int i = 0; i < receivers; ++i) {
      rx.emplace_back(new CPostriderCtrl);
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
  for (int i = 0; i < kMessages; ++i) sender->Send(addresses[static_cast<std::size_t>(i % receivers)] + kText);
  while (counter.acks + counter.errors < kMessages) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  double rate = kMessages / (t.nsecsElapsed() / 1e9);
  QMetaObject::invokeMethod(loopOfReceivers.load(), "quit", Qt::QueuedConnection);
  receiverThread->wait();
  if (counter.errors) std::fprintf(stderr, "%d errors\n", counter.errors);
  return rate;
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  double a = Anchor();
  double b = Controls(1);
  double c = Controls(16);
  std::size_t before = HeapInUse();
  {
    qor::com::ComPtr<CPostriderCtrl> idle(new CPostriderCtrl);
    idle->SetRemoteComputerAndPortName("pc2:5001");
    idle->SetQueueSizeThreshold(1 << 30);
    for (int i = 0; i < 10000; ++i) idle->Send(kText);
    std::size_t held = HeapInUse() - before;
    std::printf("%-52s %10.0f\n", "(a) anchor, blocking client and receiver, msg/s", a);
    std::printf("%-52s %10.0f  (%.2f of a)\n", "(b) control to one receiver control, msg/s", b, b / a);
    std::printf("%-52s %10.0f  (%.2f of a)\n", "(c) control round-robin to 16 receivers, msg/s", c, c / a);
    std::printf("%-52s %10zu bytes (%zu per message)\n", "heap held by 10,000 queued messages", held, held / 10000);
  }
  return 0;
}
