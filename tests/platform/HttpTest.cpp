// The HTTP request reader as a table of requests, and the endpoint over real loopback sockets: the
// page and 404s, kept-alive and pipelined requests, what it does with requests too large, clients
// that never finish or never read, and more connections than it keeps.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <string>

#include "platform/net/HttpEndpoint.h"
#include "platform/net/HttpRequest.h"

namespace qor::net {
namespace {

using namespace std::chrono_literals;

TEST(HttpRequest, ReadsWhatAnEndpointNeedsAndRefusesWhatItCannotFrame) {
  // One byte past kMaxHttpHead, plus the header name, makes any head containing this value too
  // large.
  const std::string big(kMaxHttpHead + 10, 'a');
  const struct {
    std::string text;
    HttpParse result;
    const char* method;
    const char* path;
    bool keepAlive;
    std::size_t length;
  } cases[] = {
      {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", HttpParse::Ready, "GET", "/metrics", true, 34},
      {"GET /metrics?x=1&y HTTP/1.1\r\n\r\nGET", HttpParse::Ready, "GET", "/metrics", true, 31},
      {"GET /metrics HTTP/1.0\r\n\r\n", HttpParse::Ready, "GET", "/metrics", false, 25},
      {"GET /metrics HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", HttpParse::Ready, "GET", "/metrics", true, 49},
      {"GET / HTTP/1.1\r\nconnection: upgrade, CLOSE\r\n\r\n", HttpParse::Ready, "GET", "/", false, 46},
      {"GET / HTTP/1.1\n\n", HttpParse::Ready, "GET", "/", true, 16},  // typed by hand
      {"POST /metrics HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET", HttpParse::Ready, "POST", "/metrics", true, 48},
      {"POST /metrics HTTP/1.1\r\nContent-Length: 3\r\n\r\nab", HttpParse::NeedMore, "", "", true, 0},
      {"GET /metrics HTTP/1.1\r\nHost: x\r\n", HttpParse::NeedMore, "", "", true, 0},
      {"", HttpParse::NeedMore, "", "", true, 0},
      {"GET /metrics HTTP/1.1\r\nX: " + big + "\r\n\r\n", HttpParse::HeadTooLarge, "", "", true, 0},
      {"GET /metrics HTTP/1.1\r\nX: " + big, HttpParse::HeadTooLarge, "", "", true, 0},
      {"POST / HTTP/1.1\r\nContent-Length: 9000000000\r\n\r\n", HttpParse::BodyTooLarge, "", "", true, 0},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", HttpParse::Bad, "", "", true, 0},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", HttpParse::Bad, "", "", true, 0},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", HttpParse::Bad, "", "", true, 0},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", HttpParse::Bad, "", "", true, 0},
      {"GET /metrics HTTP/2.0\r\n\r\n", HttpParse::Bad, "", "", true, 0},
      {"GET /metrics\r\n\r\n", HttpParse::Bad, "", "", true, 0},
      {"get /metrics HTTP/1.1\r\n\r\n", HttpParse::Bad, "", "", true, 0},
      {"GET /a\x01z HTTP/1.1\r\n\r\n", HttpParse::Bad, "", "", true, 0},
      {"GET /metrics HTTP/1.1\r\nno colon\r\n\r\n", HttpParse::Bad, "", "", true, 0},
      {"GET /metrics HTTP/1.1\r\nBad Name: x\r\n\r\n", HttpParse::Bad, "", "", true, 0},
      {std::string("\0\xff\r\n\r\n", 6), HttpParse::Bad, "", "", true, 0},
  };
  for (const auto& c : cases) {
    HttpRequest r;
    EXPECT_EQ(ParseHttpRequest(c.text, r), c.result) << c.text.substr(0, 80);
    // The request fields are compared only for Ready rows; the others leave them unchecked.
    if (c.result != HttpParse::Ready) continue;
    EXPECT_EQ(r.method, c.method) << c.text;
    EXPECT_EQ(r.path, c.path) << c.text;
    EXPECT_EQ(r.keepAlive, c.keepAlive) << c.text;
    EXPECT_EQ(r.length, c.length) << c.text;
  }
}

// A loopback client with a deadline on every step.
class Client {
 public:
  // Connects while the socket still blocks, then switches it to non-blocking, so recv in ReadUntil
  // returns at once when nothing has arrived.
  explicit Client(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~Client() { ::close(fd_); }
  bool Connected() const { return connected_; }
  // MSG_NOSIGNAL keeps a send to a closed connection from raising SIGPIPE and ending the test
  // process.
  void Send(const std::string& s) { (void)!::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  // Serves the event loop until `done(received)` or the deadline; false when the peer closed first.
  template <typename F>
  bool ReadUntil(F done, std::chrono::milliseconds most = 5s) {
    const auto until = std::chrono::steady_clock::now() + most;
    while (std::chrono::steady_clock::now() < until) {
      // The endpoint makes progress only while events are processed here, so each turn serves it
      // for up to 10 ms before reading.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      char buffer[65536];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) received += std::string(buffer, n);
      if (done(received)) return true;
      // A return of 0 is an orderly close. A negative return, with nothing to read yet, keeps the
      // loop going.
      if (n == 0) return closed = true, false;
    }
    return false;
  }
  // Whether the endpoint has closed this connection (waiting for it up to `most`).
  bool ClosedWithin(std::chrono::milliseconds most) {
    // The predicate is never true, so this waits the full time unless the peer closes first.
    ReadUntil([](const std::string&) { return false; }, most);
    return closed;
  }
  std::string received;
  bool closed = false;

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Counts status lines, searching again one past each match.
int Answers(const std::string& received) {
  int n = 0;
  for (std::size_t at = received.find("HTTP/1.1 "); at != std::string::npos; at = received.find("HTTP/1.1 ", at + 1))
    ++n;
  return n;
}

class HttpEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The QCoreApplication is made once per process. Its argc and argv are static so they outlive
    // it.
    static int argc = 1;
    static char name[] = "test_platform";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    std::string why;
    // Port 0 lets the system choose a free port, which Port() then reports.
    ASSERT_TRUE(endpoint_.Listen(INADDR_LOOPBACK, 0, why)) << why;
    port_ = endpoint_.Port();
  }
  int pages_ = 0;
  // Each call makes the next page. For single-digit N, "# page N\n" is 9 bytes, which matches the
  // Content-Length the tests expect.
  HttpEndpoint endpoint_{"/metrics", "text/plain; version=0.0.4", [this] {
                           ++pages_;
                           return "# page " + std::to_string(pages_) + "\n";
                         }};
  uint16_t port_ = 0;
};

TEST_F(HttpEndpointTest, AnswersThePageAndNothingElse) {
  Client c(port_);
  ASSERT_TRUE(c.Connected());
  // Three requests on one connection, the last two in one write.
  c.Send("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(c.ReadUntil([](const std::string& r) { return r.find("# page 1\n") != std::string::npos; }));
  // rfind at position 0 returning 0 means the received text starts with this head.
  EXPECT_EQ(c.received.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4\r\nContent-Length: 9\r\n\r\n", 0), 0u)
      << c.received;
  // POST and GET of another path each get a 404. HEAD builds page 2 but sends only its head, and
  // the query is ignored for page 3. With the first request, that makes five answers.
  c.Send("POST /metrics HTTP/1.1\r\nContent-Length: 2\r\n\r\nhiHEAD /metrics HTTP/1.1\r\n\r\nGET /other HTTP/1.1\r\n\r\n"
         "GET /metrics?name=x HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(c.ReadUntil([](const std::string& r) { return Answers(r) == 5 && r.find("# page 3\n") != std::string::npos; }))
      << c.received;
  std::size_t notFound = 0;
  for (std::size_t at = c.received.find("404 Not Found"); at != std::string::npos; at = c.received.find("404 Not Found", at + 1))
    ++notFound;
  EXPECT_EQ(notFound, 2u) << "POST and another path";
  // The 200 head runs straight into the next 404, which shows that HEAD sent no body.
  EXPECT_NE(c.received.find("HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4\r\nContent-Length: 9\r\n\r\n"
                            "HTTP/1.1 404 "),
            std::string::npos)
      << "HEAD: the head of the page's answer and no body: " << c.received;
  EXPECT_EQ(c.received.find("# page 2\n"), std::string::npos) << "made for HEAD, never sent: " << c.received;
  EXPECT_EQ(pages_, 3) << "the page is made only for GET and HEAD of its path";
  // HTTP/1.0 and Connection: close: answered, then closed.
  Client old(port_);
  old.Send("GET /metrics HTTP/1.0\r\n\r\n");
  // Without Keep-Alive, HTTP/1.0 gets Connection: close and the page, then the close.
  EXPECT_TRUE(old.ClosedWithin(3s));
  EXPECT_NE(old.received.find("Connection: close\r\n\r\n# page 4"), std::string::npos) << old.received;
  // HEAD of another path: the 404's head, no body, and the connection goes on.
  c.received.clear();
  c.Send("HEAD /other HTTP/1.1\r\n\r\nGET /metrics HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(c.ReadUntil([](const std::string& r) { return r.find("# page 5\n") != std::string::npos; })) << c.received;
  // The 404 head declares 10 bytes but carries none before the 200 that follows it.
  EXPECT_EQ(c.received.rfind("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 10\r\n\r\n"
                             "HTTP/1.1 200 OK\r\n", 0),
            0u)
      << c.received;
}

TEST_F(HttpEndpointTest, HostileClientsAreCutOffAndTheEndpointGoesOn) {
  const struct {
    std::string request;
    const char* status;
  } cases[] = {
      {"GET /metrics HTTP/1.1\r\nX: " + std::string(1 << 20, 'a') + "\r\n\r\n", "431 "},
      {"POST /metrics HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n", "413 "},
      {"POST /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "400 "},
      {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), "400 "},  // TLS hello
  };
  // Each request gets its status line first and is then closed, on a fresh connection.
  for (const auto& c : cases) {
    Client client(port_);
    client.Send(c.request);
    EXPECT_TRUE(client.ClosedWithin(3s)) << c.status;
    EXPECT_EQ(client.received.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << client.received.substr(0, 60);
  }
  // A client that asks without end and never reads is closed once its answers pile up.
  {
    Client greedy(port_);
    std::string many;
    // 200 pipelined requests per send, on a client that never reads.
    for (int i = 0; i < 200; ++i) many += "GET /metrics HTTP/1.1\r\n\r\n";
    bool closed = false;
    for (int round = 0; round < 2000 && !closed; ++round) {
      greedy.Send(many);
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      // The endpoint has no other connection open, so a count of 0 means the greedy client was
      // closed.
      closed = endpoint_.Connections() == 0;
    }
    EXPECT_TRUE(closed) << "never closed after " << pages_ << " pages";
    EXPECT_GT(pages_, 10000) << "closed for its unread answers (a megabyte), not before";
  }
  // More silent connections than it keeps: the quietest are closed, and a scrape still works.
  std::vector<std::unique_ptr<Client>> idle;
  // 100 clients that send nothing, with events pumped after each so the endpoint accepts them.
  for (int i = 0; i < 100; ++i) {
    idle.push_back(std::make_unique<Client>(port_));
    QCoreApplication::processEvents();  // accepted as a serving loop would (the backlog is short)
  }
  Client scrape(port_);
  scrape.Send("GET /metrics HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(scrape.ReadUntil([](const std::string& r) { return r.find("# page") != std::string::npos; }));
  // The connection count stays capped, and the first-opened client, the quietest, is the one
  // closed.
  EXPECT_LE(endpoint_.Connections(), HttpEndpoint::kMaxConnections);
  EXPECT_TRUE(idle.front()->ClosedWithin(1s)) << "the quietest connection makes room";
}

TEST_F(HttpEndpointTest, AnAddressInUseIsSaidAndAnotherPortWorks) {
  HttpEndpoint second("/metrics", "text/plain", [] { return std::string(); });
  std::string why;
  // Listening on a port already taken fails, with "in use" in the reason, and leaves the endpoint
  // not listening.
  EXPECT_FALSE(second.Listen(INADDR_LOOPBACK, port_, why));
  EXPECT_NE(why.find("in use"), std::string::npos) << why;
  EXPECT_FALSE(second.Listening());
  // The same object can then listen on a system-chosen port, and Stop ends listening.
  EXPECT_TRUE(second.Listen(INADDR_LOOPBACK, 0, why)) << why;
  EXPECT_NE(second.Port(), port_);
  second.Stop();
  EXPECT_FALSE(second.Listening());
}

}  // namespace
}  // namespace qor::net
