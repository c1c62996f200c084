#include "platform/net/HttpEndpoint.h"

#include <sys/socket.h>

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <list>

#include "platform/net/HttpRequest.h"

namespace qor::net {

namespace {

// The answer to HEAD is the head GET would get, without the body.
std::string Answer(const char* status, const std::string& contentType, const std::string& body, bool keepAlive,
                   bool head = false) {
  return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + (keepAlive ? "" : "\r\nConnection: close") +
         "\r\n\r\n" + (head ? std::string() : body);
}

}  // namespace

class HttpEndpoint::Server final : public QTcpServer {
 public:
  explicit Server(HttpEndpoint& endpoint) : endpoint_(endpoint) {}
  int Open() const { return static_cast<int>(connections_.size()); }

 protected:
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QTcpSocket(this);  // every connection goes with the server
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    if (connections_.size() >= static_cast<std::size_t>(kMaxConnections)) Close(std::prev(connections_.end()));
    connections_.push_front(Connection{socket, new QTimer(socket), {}});
    const auto it = connections_.begin();
    it->idle->setSingleShot(true);
    it->idle->start(kIdleMs);
    QObject::connect(it->idle, &QTimer::timeout, this, [this, socket] { Close(Find(socket)); });
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(Find(socket)); });
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Close(Find(socket)); });
  }

 private:
  struct Connection {
    QTcpSocket* socket;
    QTimer* idle;  // owned by the socket
    std::string buffer;
  };
  using Iterator = std::list<Connection>::iterator;

  Iterator Find(QTcpSocket* socket) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
      if (it->socket == socket) return it;
    return connections_.end();
  }

  void Forget(Connection& c) {
    if (!c.socket) return;  // finished: closing by itself
    QObject::disconnect(c.socket, nullptr, this, nullptr);
    c.socket->abort();
    c.socket->deleteLater();
  }

  void Close(Iterator it) {
    if (it == connections_.end()) return;
    Forget(*it);
    connections_.erase(it);
  }

  void Read(Iterator it) {
    if (it == connections_.end()) return;
    // The most recently heard from goes first; the last is the one a new connection may close.
    connections_.splice(connections_.begin(), connections_, it);
    Connection& c = *it;
    c.idle->start(kIdleMs);
    c.buffer += c.socket->readAll().toStdString();
    while (!c.buffer.empty()) {
      HttpRequest request;
      const HttpParse parsed = ParseHttpRequest(c.buffer, request);
      if (parsed == HttpParse::NeedMore) return;
      if (parsed != HttpParse::Ready) {
        const char* status = parsed == HttpParse::Bad            ? "400 Bad Request"
                             : parsed == HttpParse::HeadTooLarge ? "431 Request Header Fields Too Large"
                                                                 : "413 Content Too Large";
        Finish(c, Answer(status, "text/plain; charset=utf-8", std::string(status + 4) + "\n", false));
        return Close(it);
      }
      c.buffer.erase(0, request.length);
      const bool head = request.method == "HEAD";
      std::string answer =
          (request.method == "GET" || head) && request.path == endpoint_.path_
              ? Answer("200 OK", endpoint_.contentType_, endpoint_.page_(), request.keepAlive, head)
              : Answer("404 Not Found", "text/plain; charset=utf-8", "Not Found\n", request.keepAlive, head);
      if (!request.keepAlive) {
        Finish(c, answer);
        return Close(it);
      }
      c.socket->write(answer.data(), static_cast<qint64>(answer.size()));
      // A client that asks and never reads would grow the answers waiting here without end.
      if (c.socket->bytesToWrite() > kMaxUnsentBytes) return Close(it);
    }
  }

  // The last answer of a connection (Connection: close, HTTP/1.0, a request refused). The closing
  // lingers: the answer is written, the sending side shut, and what the client still sends is read
  // and dropped until it closes too, so that bytes it sent and nobody read (the rest of a request
  // too large) do not make the system reset the connection and lose the answer on the way. At most
  // kMaxConnections linger at once (more close at once), each for at most kLingerMs and
  // kMaxLingerBytes.
  void Finish(Connection& c, const std::string& answer) {
    QTcpSocket* socket = c.socket;
    c.socket = nullptr;
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->write(answer.data(), static_cast<qint64>(answer.size()));
    socket->flush();
    if (socket->state() != QAbstractSocket::ConnectedState || closing_ >= kMaxConnections) {
      socket->abort();
      socket->deleteLater();
      return;
    }
    ++closing_;
    auto done = std::make_shared<bool>(false);
    auto dropped = std::make_shared<qint64>(0);
    auto gone = [this, socket, done] {
      if (*done) return;
      *done = true;
      --closing_;
      QObject::disconnect(socket, nullptr, this, nullptr);
      socket->abort();
      socket->deleteLater();
    };
    auto shutWhenSent = [socket] {
      if (socket->bytesToWrite() == 0) ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, this, shutWhenSent);
    shutWhenSent();
    QObject::connect(socket, &QTcpSocket::readyRead, this, [socket, dropped, gone] {
      *dropped += socket->readAll().size();
      if (*dropped > kMaxLingerBytes) gone();
    });
    QObject::connect(socket, &QTcpSocket::disconnected, this, gone);
    QTimer::singleShot(kLingerMs, socket, gone);
  }

  HttpEndpoint& endpoint_;
  std::list<Connection> connections_;
  int closing_ = 0;  // finished connections lingering
};

HttpEndpoint::HttpEndpoint(std::string path, std::string contentType, std::function<std::string()> page)
    : path_(std::move(path)), contentType_(std::move(contentType)), page_(std::move(page)) {}

HttpEndpoint::~HttpEndpoint() = default;

bool HttpEndpoint::Listen(uint32_t address, uint16_t port, std::string& why) {
  Stop();
  auto server = std::make_unique<Server>(*this);
  if (!server->listen(QHostAddress(address), port)) {
    why = server->errorString().toStdString();
    return false;
  }
  server_ = std::move(server);
  return true;
}

void HttpEndpoint::Stop() { server_.reset(); }

bool HttpEndpoint::Listening() const { return server_ && server_->isListening(); }

uint16_t HttpEndpoint::Port() const { return Listening() ? server_->serverPort() : 0; }

int HttpEndpoint::Connections() const { return server_ ? server_->Open() : 0; }

}  // namespace qor::net
