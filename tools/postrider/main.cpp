// postrider: a command-line host of the messenger control, through the component model (created
// by ProgID, events through the connection point), for people and scripts.
//   postrider send TO TEXT [--from LOCAL] [--timeout S]   exit 0 only for an acknowledgement
//   postrider listen LOCAL [--echo]                       prints "From<TAB>Command" per message
#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/com/Identifiers.h"
#include "platform/com/Runtime.h"
#include "platform/text/AnsiText.h"

using namespace qor;
using namespace qor::automation;

namespace {

constexpr const char* kUsage =
    "usage: postrider send TO TEXT [--from LOCAL] [--timeout SECONDS]\n"
    "       postrider listen LOCAL [--echo]\n"
    "  TO and LOCAL are computer:port addresses (LOCAL may be :port).\n";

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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return std::fputs(kUsage, stderr), 2;
  const std::string verb = args[0];
  std::string from, to, text, local;
  int timeout = 60;
  bool echo = false;
  std::vector<std::string> positional;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--from" && i + 1 < args.size()) from = args[++i];
    else if (args[i] == "--timeout" && i + 1 < args.size()) timeout = std::atoi(args[++i].c_str());
    else if (args[i] == "--echo") echo = true;
    else positional.push_back(args[i]);
  }
  if (verb == "send" && positional.size() == 2) {
    to = positional[0];
    text = positional[1];
  } else if (verb == "listen" && positional.size() == 1) {
    local = positional[0];
  } else {
    return std::fputs(kUsage, stderr), 2;
  }

  QCoreApplication app(argc, argv);
  com::ComPtr<IDispatch> control;
  std::string reason;
  HRESULT hr = com::CreateInstance("POSTRIDER.PostriderCtrl.1", com::IID_IDispatch, control, &reason);
  if (Failed(hr)) {
    std::fprintf(stderr, "postrider: cannot create the messenger control: %s\n", reason.c_str());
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
      if ((id == 2 || id == 3) && a.size() == 3 && Int(a[0]) == sentId) {
        std::printf("%s id=%d msQueue=%d msNet=%d\n", id == 2 ? "MessageAck" : "MessageError", Int(a[0]), Int(a[1]),
                    Int(a[2]));
        std::fflush(stdout);
        status = id == 2 ? 0 : 1;
        QCoreApplication::quit();
      }
    });
    Put(control.Get(), u"SendTimeout", Variant(int32_t{timeout}));
    if (!from.empty()) Put(control.Get(), u"LocalComputerAndPortName", Variant(platform::FromAnsi(from)));
    Put(control.Get(), u"RemoteComputerAndPortName", Variant(platform::FromAnsi(to)));
    Variant id;
    Call(control.Get(), u"Send", {Variant(platform::FromAnsi(text))}, &id);
    sentId = Int(id);
    status = 1;
    if (timeout == 0) std::fprintf(stderr, "postrider: no time-out: waiting for the acknowledgement\n");
    app.exec();
  } else {
    sink->SetHandler([&](DISPID id, std::vector<Variant>& a) {
      if (id != 1 || a.size() != 2) return;
      std::string f = Text(a[0]), c = Text(a[1]);
      std::printf("%s\t%s\n", f.c_str(), c.c_str());
      std::fflush(stdout);
      if (echo) Call(control.Get(), u"Send", {Variant(platform::FromAnsi("destination=" + f + ":" + c))}, nullptr);
    });
    Put(control.Get(), u"LocalComputerAndPortName", Variant(platform::FromAnsi(local)));
    Variant can;
    Call(control.Get(), u"CanReceive", {}, &can);
    if (!(can.Type() == VT_BOOL && can.Bool())) {
      std::fprintf(stderr, "postrider: cannot listen on %s\n", local.c_str());
      status = 1;
    } else {
      std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
      std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
      std::fprintf(stderr, "postrider: listening on %s\n", local.c_str());
      app.exec();
    }
  }
  events->Unadvise(cookie);
  events.Reset();
  control.Reset();
  com::FreeUnusedLibraries();
  return status;
}
