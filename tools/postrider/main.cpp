// postrider: a command-line host of the messenger control, through the component model (created
// by ProgID, events through the connection point), for people and scripts.
//   postrider send TO TEXT [--from LOCAL] [--timeout S]   exit 0 only for an acknowledgement
//   postrider listen LOCAL [--echo]                       prints "From<TAB>Command" per message
// Texts on the command line and in the output are in the locale's character set; the output escapes
// control characters, so one message is one line whatever a peer sends.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QHostInfo>
#include <QObject>
#include <QTimer>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "messenger/Address.h"
#include "platform/automation/Dispatch.h"
#include "platform/com/Identifiers.h"
#include "platform/com/Runtime.h"
#include "platform/net/LocalAddress.h"
#include "platform/text/AnsiText.h"
#include "platform/text/LocaleText.h"

using namespace qor;
using namespace qor::automation;

namespace {

constexpr const char* kUsage =
    "usage: postrider send TO TEXT [--from LOCAL] [--timeout SECONDS]\n"
    "       postrider listen LOCAL [--echo]\n"
    "  TO and LOCAL are computer:port addresses (LOCAL may be :port).\n"
    "  --timeout  seconds to wait for the acknowledgement, 0 for no limit (default 60)\n"
    "  --echo     send each command back to the address its message names as its sender\n";

// The messenger's events.
constexpr DISPID kReceive = 1, kMessageAck = 2, kMessageError = 3;

HRESULT Put(IDispatch* o, const char16_t* name, Variant value) {
  DISPID id = 0;
  HRESULT hr = o->GetIDOfName(name, id);
  if (Failed(hr)) return hr;
  std::vector<Variant> args{std::move(value)};
  return o->Invoke(id, kPropertyPut, args, nullptr, nullptr);
}

HRESULT Call(IDispatch* o, const char16_t* name, std::vector<Variant> args, Variant* result) {
  DISPID id = 0;
  HRESULT hr = o->GetIDOfName(name, id);
  if (Failed(hr)) return hr;
  return o->Invoke(id, kMethod, args, result, nullptr);
}

std::string Text(const Variant& v) {
  auto s = Convert(v, VT_BSTR);
  return s ? platform::ToAnsi(s->Str()) : std::string();
}

int32_t Int(const Variant& v) {
  auto i = Convert(v, VT_I4);
  return i ? i->I4() : 0;
}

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

// `--echo`: each command goes back to the sender its message names. Echoes leave in the order
// their messages came; one whose sender is this machine at the listener's own port is dropped, as
// it would come straight back to this listener, again and again. Names are resolved without
// blocking the listener.
class Echoer {
 public:
  Echoer(IDispatch* control, uint16_t ownPort, const platform::ToolText& text)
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
      if (!echo->drop)
        Call(control_, u"Send", {Variant(platform::FromAnsi("destination=" + echo->from + ":" + echo->command))},
             nullptr);
    }
  }

  IDispatch* control_;
  uint16_t ownPort_;
  const platform::ToolText& text_;
  std::deque<std::shared_ptr<Pending>> pending_;
  QObject context_;  // ends the lookups still running when the echoer goes
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args)
    if (a == "--help") return std::fputs(kUsage, stdout), 0;
  if (args.empty()) return std::fputs(kUsage, stderr), 2;
  const platform::ToolText text("postrider");
  const std::string verb = args[0];
  std::string from, to, message, local;
  int32_t timeout = 60;
  bool echo = false;
  std::vector<std::string> positional;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--from" || a == "--timeout") && i + 1 == args.size()) return std::fputs(kUsage, stderr), 2;
    if (a == "--from") {
      from = text.In(args[++i]);
    } else if (a == "--timeout") {
      const std::string& n = args[++i];
      auto r = std::from_chars(n.data(), n.data() + n.size(), timeout);
      if (r.ec != std::errc() || r.ptr != n.data() + n.size() || n.empty() || timeout < 0) {
        std::fprintf(stderr, "postrider: --timeout takes a whole number of seconds (0: no time-out), not %s\n",
                     n.c_str());
        return 2;
      }
    } else if (a == "--echo") {
      echo = true;
    } else {
      positional.push_back(a);
    }
  }
  if (verb == "send" && positional.size() == 2) {
    to = text.In(positional[0]);
    message = text.In(positional[1]);
  } else if (verb == "listen" && positional.size() == 1) {
    local = text.In(positional[0]);
  } else {
    return std::fputs(kUsage, stderr), 2;
  }
  // The listening port, as the control reads it; a wrong address is a wrong command line.
  uint16_t listenPort = 0;
  if (verb == "listen") {
    std::string normalized = messenger::NormalizeComputerAndPort(local);
    if (normalized.empty()) {
      std::fprintf(stderr,
                   "postrider: cannot listen on %s: not an address; write :PORT or COMPUTER:PORT with a port from 1 "
                   "to 65535\n",
                   positional[0].c_str());
      return 2;
    }
    listenPort = static_cast<uint16_t>(std::stoi(normalized.substr(normalized.find(':') + 1)));
  }

  QCoreApplication app(argc, argv);
  com::ComPtr<IDispatch> control;
  std::string reason;
  HRESULT hr = com::CreateInstance("POSTRIDER.PostriderCtrl.1", com::IID_IDispatch, control, &reason);
  if (Failed(hr)) {
    std::fprintf(stderr, "postrider: cannot create the messenger control: %s\n", text.Out(reason).c_str());
    return 1;
  }
  com::ComPtr<IEventSource> events;
  control.As(com::IID_IEventSource, events);
  com::ComPtr<CallbackSink> sink(new CallbackSink);
  uint32_t cookie = 0;
  if (!events || Failed(events->Advise(sink.Get(), cookie))) {
    std::fprintf(stderr, "postrider: the control offers no events\n");
    return 1;
  }

  int status = 0;
  if (verb == "send") {
    int32_t sentId = 0;
    sink->SetHandler([&](DISPID id, std::vector<Variant>& a) {
      if ((id == kMessageAck || id == kMessageError) && a.size() == 3 && Int(a[0]) == sentId) {
        std::printf("%s id=%d msQueue=%d msNet=%d\n", id == kMessageAck ? "MessageAck" : "MessageError", Int(a[0]),
                    Int(a[1]), Int(a[2]));
        std::fflush(stdout);
        status = id == kMessageAck ? 0 : 1;
        QCoreApplication::quit();
      }
    });
    Put(control.Get(), u"SendTimeout", Variant(int32_t{timeout}));
    if (!from.empty()) Put(control.Get(), u"LocalComputerAndPortName", Variant(platform::FromAnsi(from)));
    Put(control.Get(), u"RemoteComputerAndPortName", Variant(platform::FromAnsi(to)));
    Variant id;
    Call(control.Get(), u"Send", {Variant(platform::FromAnsi(message))}, &id);
    sentId = Int(id);
    status = 1;
    if (timeout == 0) std::fprintf(stderr, "postrider: no time-out: waiting for the acknowledgement\n");
    app.exec();
  } else {
    Echoer echoer(control.Get(), listenPort, text);
    sink->SetHandler([&](DISPID id, std::vector<Variant>& a) {
      if (id != kReceive || a.size() != 2) return;
      std::string f = Text(a[0]), c = Text(a[1]);
      std::printf("%s\t%s\n", text.Out(platform::EscapeText(f)).c_str(), text.Out(platform::EscapeText(c)).c_str());
      std::fflush(stdout);
      if (echo) echoer.Received(f, c);
    });
    Put(control.Get(), u"LocalComputerAndPortName", Variant(platform::FromAnsi(local)));
    Variant can;
    Call(control.Get(), u"CanReceive", {}, &can);
    if (!(can.Type() == VT_BOOL && can.Bool())) {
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
    sink->SetHandler(nullptr);
  }
  events->Unadvise(cookie);
  events.Reset();
  control.Reset();
  com::FreeUnusedLibraries();
  return status;
}
