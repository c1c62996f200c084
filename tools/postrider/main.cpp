// postrider: a command-line host of the messenger control, through the component model (created
// by ProgID, events through the connection point), for people and scripts.
//   postrider send TO TEXT [--from LOCAL] [--timeout S]   exit 0 only for an acknowledgement
//   postrider listen LOCAL [--echo]                       prints "From<TAB>Command" per message
// Texts on the command line and in the output are in the locale's character set; the output escapes
// control characters, so one message is one line whatever a peer sends.
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHostInfo>
#include <QObject>
#include <QTimer>

#include <cerrno>
#include <cctype>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "../ToolCommon.h"
#include "hosts/CPostrider.h"
#include "messenger/Address.h"
#include "platform/com/Runtime.h"
#include "platform/net/LocalAddress.h"
#include "platform/text/AnsiText.h"
#include "platform/text/LocaleText.h"

using namespace qor;
using namespace qor::automation;

namespace {

constexpr const char* kUsage =
    "usage: postrider send TO TEXT [--from LOCAL] [--timeout SECONDS] [TLS]\n"
    "       postrider listen LOCAL [--echo] [TLS]\n"
    "       postrider --help | --version\n"
    "  TO is a computer:port address, LOCAL computer:port or :port.\n"
    "  --from     the address the message names as its sender (where an echo goes)\n"
    "  --timeout  seconds to wait for the acknowledgement, 0 for no limit (default 60)\n"
    "  --echo     send each command back to the address its message names as its sender\n"
    "TLS is --tls-cert FILE --tls-key FILE --tls-ca FILE (all three or none): this end's certificate\n"
    "chain and key (PEM; the key readable by its owner only) and the CA bundle the other end's\n"
    "certificate must chain to. listen then takes only TLS connections with a certificate from that CA;\n"
    "send goes over TLS and checks that the station's certificate names the host of TO.\n"
    "A TEXT that starts with destination=COMPUTER:PORT: (any letter case) goes to that address instead\n"
    "of TO, and the station gets only what follows it, as the messenger's Send does.\n"
    "send prints MessageAck or MessageError (and why, on standard error). Exit status: 0 acknowledged\n"
    "(send) or stopped by a signal (listen), 1 not acknowledged or cannot listen, 2 a wrong command line.\n";


// A dotted (or other numeric) IPv4 address, in host byte order; false for a name.
bool NumericAddress(const std::string& computer, uint32_t& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* result = nullptr;
  if (::getaddrinfo(computer.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
  address = ntohl(reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(result);
  return true;
}

// Why a message failed, for a person: the control says only that it did. The name is resolved and
// a connection tried once more, as the control made them; a failure that came at the time-out is a
// time-out.
std::string WhyNoAcknowledgement(const std::string& computer, uint16_t port, int32_t timeoutSeconds,
                                 std::chrono::steady_clock::time_point sentAt) {
  const auto waited = std::chrono::steady_clock::now() - sentAt;
  // Timers may fire a little early; a failure in the last tenth of the time-out is the time-out.
  if (timeoutSeconds > 0 && waited * 10 >= std::chrono::seconds(timeoutSeconds) * 9)
    return "none came within " + std::to_string(timeoutSeconds) + " s";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(computer.c_str(), nullptr, &hints, &found); rc != 0 || !found)
    return "the name " + computer + " does not resolve (" + ::gai_strerror(rc) + ")";
  sockaddr_in address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  ::freeaddrinfo(found);
  address.sin_port = htons(port);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::strerror(errno);
  int err = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      socklen_t len = sizeof err;
      err = ::poll(&p, 1, 3000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 ? err : ETIMEDOUT;
    }
  }
  ::close(fd);
  if (err == ECONNREFUSED) return "connection refused";
  if (err != 0) return std::strerror(err);
  return "the station took the connection and closed it without an acknowledgement";
}

// `--echo`: each command goes back to the sender its message names. Echoes leave in the order
// their messages came; one whose sender is this machine at the listener's own port is dropped, as
// it would come straight back to this listener, again and again. Names are resolved without
// blocking the listener.
class Echoer {
 public:
  Echoer(hosts::CPostrider& control, uint16_t ownPort, const platform::ToolText& text)
      : control_(control), ownPort_(ownPort), text_(text) {}

  void Received(const std::string& from, const std::string& command) {
    auto echo = std::make_shared<Pending>(Pending{from, command});
    pending_.push_back(echo);
    std::string computer;
    uint16_t port = 0;
    uint32_t address = 0;
    if (!messenger::ParseComputerAndPort(from, computer, port)) {
      Drop(*echo, "no computer:port to answer in");
    } else if (port == ownPort_ && NumericAddress(computer, address)) {
      if (net::IsOwnAddress(address)) Drop(*echo, kOwnAddress);
    } else if (port == ownPort_) {
      QHostInfo::lookupHost(QString::fromStdU16String(platform::FromAnsi(computer)), &context_,
                            [this, echo](const QHostInfo& info) {
                              for (const QHostAddress& a : info.addresses())
                                if (a.protocol() == QAbstractSocket::IPv4Protocol &&
                                    net::IsOwnAddress(a.toIPv4Address()) && !echo->drop)
                                  Drop(*echo, kOwnAddress);
                              echo->decided = true;
                              Flush();
                            });
      return;
    }
    echo->decided = true;
    Flush();
  }

 private:
  static constexpr const char* kOwnAddress = "not echoing to this listener's own address";

  struct Pending {
    std::string from, command;
    bool decided = false, drop = false;
  };

  void Drop(Pending& echo, const char* why) {
    echo.drop = true;
    std::fprintf(stderr, "postrider: %s %s\n", why, text_.Out(platform::EscapeText(echo.from)).c_str());
  }

  void Flush() {
    while (!pending_.empty() && pending_.front()->decided) {
      std::shared_ptr<Pending> echo = pending_.front();
      pending_.pop_front();
      if (echo->drop) continue;
      try {
        control_.Send("destination=" + echo->from + ":" + echo->command);
      } catch (const hosts::Error& e) {
        std::fprintf(stderr, "postrider: %s\n", text_.Out(e.what()).c_str());
      }
    }
  }

  hosts::CPostrider& control_;
  uint16_t ownPort_;
  const platform::ToolText& text_;
  std::deque<std::shared_ptr<Pending>> pending_;
  QObject context_;  // ends the lookups still running when the echoer goes
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto wrong = [](const std::string& problem) { return tools::WrongUsage("postrider", problem); };
  if (args.empty()) return wrong("no command given (send or listen)");
  const std::string verb = args[0];
  if (verb == "--help" || verb == "-h") return std::fputs(kUsage, stdout), 0;
  if (verb == "--version") return tools::PrintVersion("postrider");
  if (verb.size() > 1 && verb[0] == '-') return wrong("unknown option " + verb);
  if (verb != "send" && verb != "listen") return wrong("unknown command " + verb);
  const platform::ToolText text("postrider");
  std::string from, to, message, local;
  std::string tlsCert, tlsKey, tlsCa;
  int32_t timeout = 60;
  bool echo = false, operandsOnly = false;
  std::vector<std::string> positional;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool option = !operandsOnly && a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]));
    const bool forSend = a == "--from" || a == "--timeout";
    const bool tlsOption = a == "--tls-cert" || a == "--tls-key" || a == "--tls-ca";
    if (!option) {
      positional.push_back(a);
    } else if (a == "--") {
      operandsOnly = true;
    } else if (a == "--help" || a == "-h") {
      return std::fputs(kUsage, stdout), 0;
    } else if ((forSend && verb != "send") || (a == "--echo" && verb != "listen")) {
      return wrong(verb + " takes no option " + a);
    } else if ((forSend || tlsOption) && i + 1 == args.size()) {
      return wrong("option " + a + " needs a value");
    } else if (tlsOption) {
      (a == "--tls-cert" ? tlsCert : a == "--tls-key" ? tlsKey : tlsCa) = args[++i];
    } else if (a == "--from") {
      from = text.In(args[++i]);
      if (messenger::NormalizeComputerAndPort(from).empty())
        return wrong("--from " + args[i] + " is not an address; write :PORT or COMPUTER:PORT with a port from 1 to 65535");
    } else if (a == "--timeout") {
      const std::string& n = args[++i];
      auto r = std::from_chars(n.data(), n.data() + n.size(), timeout);
      if (r.ec != std::errc() || r.ptr != n.data() + n.size() || n.empty() || timeout < 0)
        return wrong("--timeout takes a whole number of seconds (0: no time-out), not " + n);
    } else if (a == "--echo") {
      echo = true;
    } else {
      return wrong("unknown option " + a);
    }
  }
  if (verb == "send" && positional.size() == 2) {
    to = text.In(positional[0]);
    message = text.In(positional[1]);
  } else if (verb == "listen" && positional.size() == 1) {
    local = text.In(positional[0]);
  } else {
    return wrong(verb == "send" ? "send takes TO and TEXT" : "listen takes LOCAL");
  }
  const int tlsGiven = !tlsCert.empty() + !tlsKey.empty() + !tlsCa.empty();
  if (tlsGiven != 0 && tlsGiven != 3)
    return wrong("TLS takes all three of --tls-cert, --tls-key and --tls-ca, or none of them");
  const bool tls = tlsGiven == 3;
  // Addresses as the control reads them; a wrong one is a wrong command line.
  std::string toComputer;
  uint16_t toPort = 0;
  if (verb == "send" && !messenger::ParseComputerAndPort(to, toComputer, toPort))
    return wrong("cannot send to " + positional[0] +
                 ": not an address; write COMPUTER:PORT with a port from 1 to 65535");
  // A destination tag sends the text elsewhere: that is the station a failure is explained by.
  std::string sentTo = to;
  if (verb == "send" && messenger::ParseDestination(message, toComputer, toPort))
    sentTo = toComputer + ":" + std::to_string(toPort);
  uint16_t listenPort = 0;
  if (verb == "listen") {
    std::string normalized = messenger::NormalizeComputerAndPort(local);
    if (normalized.empty())
      return wrong("cannot listen on " + positional[0] +
                   ": not an address; write :PORT or COMPUTER:PORT with a port from 1 to 65535");
    listenPort = static_cast<uint16_t>(std::stoi(normalized.substr(normalized.find(':') + 1)));
  }

  QCoreApplication app(argc, argv);
  std::unique_ptr<hosts::CPostrider> messenger;
  try {
    messenger = std::make_unique<hosts::CPostrider>(hosts::Encoding::Ansi);
  } catch (const hosts::Error& e) {
    std::fprintf(stderr, "postrider: cannot create the messenger control: %s\n", text.Out(e.Reason()).c_str());
    return 1;
  }
  hosts::CPostrider& control = *messenger;
  int status = 0;
  try {
    if (tls) {
      control.SetTlsCertificate(tlsCert);
      control.SetTlsKey(tlsKey);
      control.SetTlsCa(tlsCa);
      if (!control.SetTls(true)) {
        std::fprintf(stderr, "postrider: TLS cannot be used: %s\n", text.Out(control.TlsError()).c_str());
        messenger.reset();
        com::FreeUnusedLibraries();
        return 1;
      }
    }
    if (verb == "send") {
      int32_t sentId = 0;
      std::chrono::steady_clock::time_point sentAt;
      auto finished = [&](bool acknowledged, int32_t id, int32_t msQueue, int32_t msNet) {
        if (id != sentId) return;
        std::printf("%s id=%d msQueue=%d msNet=%d\n", acknowledged ? "MessageAck" : "MessageError", id, msQueue, msNet);
        std::fflush(stdout);
        status = acknowledged ? 0 : 1;
        // A TLS refusal is the control's to explain; a probe without TLS would not see it.
        const std::string reason = acknowledged ? std::string() : control.FailureReason();
        if (!acknowledged)
          std::fprintf(stderr, "postrider: no acknowledgement from %s: %s\n", text.Out(sentTo).c_str(),
                       reason.rfind("TLS", 0) == 0 ? text.Out(reason).c_str()
                                                   : WhyNoAcknowledgement(toComputer, toPort, timeout, sentAt).c_str());
        QCoreApplication::quit();
      };
      control.OnMessageAck = [&](int32_t id, int32_t q, int32_t n) { finished(true, id, q, n); };
      control.OnMessageError = [&](int32_t id, int32_t q, int32_t n) { finished(false, id, q, n); };
      control.SetSendTimeout(timeout);
      if (!from.empty()) control.SetLocalComputerAndPortName(from);
      control.SetRemoteComputerAndPortName(to);
      sentAt = std::chrono::steady_clock::now();
      sentId = control.Send(message);
      status = 1;
      if (timeout == 0) std::fprintf(stderr, "postrider: no time-out: waiting for the acknowledgement\n");
      app.exec();
    } else {
      Echoer echoer(control, listenPort, text);
      control.OnReceive = [&](const std::string& f, const std::string& c) {
        std::printf("%s\t%s\n", text.Out(platform::EscapeText(f)).c_str(), text.Out(platform::EscapeText(c)).c_str());
        std::fflush(stdout);
        // Over TLS, who proved to be at the other end, beside where it came from.
        if (tls) std::fprintf(stderr, "postrider: <- %s (%s)\n", text.Out(platform::EscapeText(control.PeerIdentity())).c_str(),
                              text.Out(control.PeerAddress()).c_str());
        if (echo) echoer.Received(f, c);
      };
      control.OnConnectionShed = [&](const std::string& address, const std::string& reason) {
        std::fprintf(stderr, "postrider: closed a connection from %s: %s\n",
                     address.empty() ? "an address not known" : text.Out(address).c_str(), text.Out(reason).c_str());
      };
      control.SetLocalComputerAndPortName(local);
      if (!control.CanReceive()) {
        // The control only says no; a listening socket of our own on the same port says why.
        int err = net::ListenProbe(listenPort);
        std::string why = err == EADDRINUSE ? "port " + std::to_string(listenPort) + " is in use"
                          : err != 0        ? std::strerror(err)
                                            : "the control could not open the port, which is free now";
        std::fprintf(stderr, "postrider: cannot listen on %s: %s\n", positional[0].c_str(), why.c_str());
        status = 1;
      } else {
        std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
        std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
        std::fprintf(stderr, "postrider: listening on %s\n", positional[0].c_str());
        app.exec();
      }
      control.OnReceive = nullptr;
    }
  } catch (const hosts::Error& e) {
    std::fprintf(stderr, "postrider: %s\n", text.Out(e.what()).c_str());
    status = 1;
  }
  messenger.reset();
  com::FreeUnusedLibraries();
  return status;
}
