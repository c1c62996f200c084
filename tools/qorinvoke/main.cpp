// qorinvoke: a command-line automation host. Creates one object by ProgID or class identifier and
// runs operations on it through its dispatch interface, printing each result; prints the events
// the object fires while the event loop runs. Its command line and output are in the locale's
// character set; the object sees Windows-1252 texts (BSTRs made from them).
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../ToolCommon.h"
#include "Script.h"
#include "ShowWindow.h"
#include "hosts/Control.h"
#include "platform/com/Runtime.h"
#include "platform/fs/RegularFile.h"
#include "platform/io/SignalEvents.h"
#include "platform/text/AnsiText.h"
#include "platform/text/LocaleText.h"

using namespace qor;
using namespace qor::automation;

namespace {

constexpr const char* kUsage =
    "usage: qorinvoke [--registry FILE] [--keep-going] [--events SECONDS] CLASS OPERATION...\n"
    "       qorinvoke --show [--registry FILE] [--keep-going] [--events SECONDS] CLASS [OPERATION...]\n"
    "       qorinvoke --help | --version\n"
    "  CLASS      a ProgID (QorLcs.Lcs.1) or a class identifier ({...})\n"
    "  OPERATION  get NAME[(ARGS)] | put NAME[(ARGS)] = VALUE | call NAME(ARGS) | wait SECONDS\n"
    "             NAME may be #DISPID; each operation is one argument (quote it for the shell)\n"
    "  literals   12 (32-bit)  12s (16-bit)  1.5  \"text\" (escapes \\\" \\\\ \\n \\t \\r)  'text'  true  false\n"
    "             empty  [1, 2] (an array)  bytes:414243 (bytes in hexadecimal)  date:45000.5 (days\n"
    "             since 1899-12-30)\n"
    "  --registry FILE  the registry file to find CLASS in (as QOR_REGISTRY)\n"
    "  --events SECONDS  run the event loop that long after the operations, printing events\n"
    "  --keep-going  go on after a failed operation (the exit status is still 1)\n"
    "  --show     show the control in a window, its events and results in a pane below it, with its\n"
    "             property pages and about box a click away; runs the operations, then stays open\n"
    "             until closed (or --events SECONDS after the operations)\n"
    "Each result prints on a line of its own (ok for a put or a call without a result), each event as\n"
    "event NAME(ARGS). Exit status: 0 every operation succeeded, 1 an operation failed or CLASS could\n"
    "not be created, 2 a wrong command line or operation.\n";

int Wrong(const std::string& problem) { return tools::WrongUsage("qorinvoke", problem); }

// The line printed for one event; `name` is empty when the object names none.
std::string EventLine(const std::string& name, DISPID id, const std::vector<Variant>& args) {
  // An unnamed event with id 3 and no arguments prints as "event #3()".
  std::string line = "event " + (name.empty() ? "#" + std::to_string(id) : name);
  line += "(";
  for (std::size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + Describe(args[i]);
  return line + ")";
}

// A number of seconds: a whole decimal number, not negative.
bool ParseSeconds(const std::string& text, double& seconds) {
  // Accepts any double that covers the whole text, so "2.5" is allowed; "-1", "2s", "inf" and
  // "nan" are rejected.
  auto r = std::from_chars(text.data(), text.data() + text.size(), seconds);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(seconds) && seconds >= 0;
}

void RunEventLoop(double seconds) {
  QEventLoop loop;
  // The seconds are truncated to milliseconds, so 0.0005 becomes 0 and the loop quits after one
  // pass; while it runs, the object's events are delivered and printed.
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  // Visual controls need a platform; without a display use Qt's offscreen one.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt wants a private runtime folder; scripts and CI often have none.
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    // A per-user fallback; mkdir's result is ignored, so an existing folder is reused.
    std::string dir = "/tmp/qor-runtime-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }

  std::vector<std::string> args(argv + 1, argv + argc);
  bool keepGoing = false, show = false, eventsGiven = false;
  double eventSeconds = 0;
  std::size_t i = 0;
  // Option parsing stops at the first argument that does not start with '-', at a bare "-", or
  // just after "--".
  for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      ++i;
      break;
    } else if (a == "--keep-going") {
      keepGoing = true;
    } else if (a == "--show") {
      show = true;
    } else if ((a == "--registry" || a == "--events") && i + 1 == args.size()) {
      return Wrong("option " + a + " needs a value");
    } else if (a == "--registry") {
      const std::string& file = args[++i];
      // The file is opened only to prove it is readable; QOR_REGISTRY must be set before the
      // control is created.
      platform::RegularFile f = platform::RegularFile::Open(file, O_RDONLY);
      if (!f.IsOpen()) {
        std::fprintf(stderr, "qorinvoke: --registry %s: %s\n", file.c_str(), f.Error().c_str());
        return 1;
      }
      ::setenv("QOR_REGISTRY", file.c_str(), 1);
    } else if (a == "--events") {
      eventsGiven = true;
      // ++i consumes the value, so args[i] in the message is the rejected text.
      if (!ParseSeconds(args[++i], eventSeconds)) {
        std::fprintf(stderr, "qorinvoke: --events takes a number of seconds, not %s\n", args[i].c_str());
        return 2;
      }
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      return tools::PrintVersion("qorinvoke");
    } else {
      return Wrong("unknown option " + a);
    }
  }
  // CLASS is required; the operations may be empty.
  if (i >= args.size()) return Wrong("no CLASS given");
  const platform::ToolText text("qorinvoke");
  const std::string classId = text.In(args[i++]);
  std::vector<tools::Operation> operations;
  try {
    // Every operation is parsed before Qt or the object is created, so a bad operation exits with
    // 2 having created nothing.
    for (; i < args.size(); ++i) operations.push_back(tools::ParseOperation(text.In(args[i])));
  } catch (const tools::ScriptError& e) {
    std::fprintf(stderr, "qorinvoke: %s\n", text.Out(e.what()).c_str());
    return 2;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("qorinvoke");
  int status = 0;
  {
    // This scope ends the window and the control before FreeUnusedLibraries runs.
    std::unique_ptr<hosts::AnyControl> control;
    try {
      control = std::make_unique<hosts::AnyControl>(classId, hosts::Encoding::Ansi);
    } catch (const hosts::Error& e) {
      std::fprintf(stderr, "qorinvoke: cannot create %s: %s%s%s\n", text.Out(classId).c_str(),
                   HresultText(e.Code()).c_str(), e.Reason().empty() ? "" : ": ", text.Out(e.Reason()).c_str());
      return 1;
    }
    // The pointer is borrowed from control and is valid only while control lives.
    IDispatch* object = &control->Dispatch();
    // --show: the control in a window; every line printed shows in its pane too.
    std::unique_ptr<tools::ShowWindow> window;
    if (show) {
      window = std::make_unique<tools::ShowWindow>(*object, QString::fromStdString(text.Out(classId)),
                                                   QString::fromStdString(text.Out(tools::ClassDescription(classId))));
      window->show();
    }
    auto out = [&](const std::string& ansi) {
      // Flushing after each line keeps stdout and the stderr messages in order; the pane gets the
      // same line.
      std::printf("%s\n", text.Out(ansi).c_str());
      std::fflush(stdout);
      if (window) window->AddLine(QString::fromStdU16String(platform::FromAnsi(ansi)));
    };
    auto fail = [&](const std::string& ansi) {
      // Flushing stdout first keeps an error after the results that came before it.
      std::fflush(stdout);
      std::fprintf(stderr, "qorinvoke: %s\n", text.Out(ansi).c_str());
      if (window) window->AddLine("qorinvoke: " + QString::fromStdU16String(platform::FromAnsi(ansi)));
    };

    control->OnEvent = [&](DISPID id, std::vector<Variant>& eventArgs) {
      // Events print through out, so with --show they also reach the pane.
      out(EventLine(control->NameOfEvent(id), id, eventArgs));
    };

    auto run = [&] {
      for (tools::Operation& op : operations) {
        if (op.kind == tools::Operation::Wait) {
          RunEventLoop(op.seconds);
          continue;
        }
        DISPID id = op.id;
        HRESULT hr = S_OK;
        if (!op.name.empty()) {
          hr = object->GetIDOfName(platform::FromAnsi(op.name), id);
          if (Failed(hr)) {
            fail(op.text + ": " + HresultText(hr) + ": no member " + op.name);
            status = 1;
            // Without --keep-going, the first failure skips the rest; with it, status stays 1
            // anyway.
            if (!keepGoing) break;
            continue;
          }
        }
        // The arguments are copied so op stays intact; a put adds its value last, so "put Item(2)
        // = 5" invokes with (2, 5).
        std::vector<Variant> callArgs = op.args;
        InvokeKind kind = op.kind == tools::Operation::Get   ? kPropertyGet
                          : op.kind == tools::Operation::Put ? kPropertyPut
                                                             : kMethod;
        if (op.kind == tools::Operation::Put) callArgs.push_back(op.value);
        Variant result;
        BStr error;
        hr = object->Invoke(id, kind, callArgs, &result, &error);
        if (Failed(hr)) {
          fail(op.text + ": " + HresultText(hr) + (error.empty() ? "" : ": ") + platform::ToAnsi(error));
          status = 1;
          if (!keepGoing) break;
          continue;
        }
        // A get always prints its result, even an empty one; a call prints ok only when nothing
        // came back.
        out(op.kind == tools::Operation::Put || (op.kind == tools::Operation::Call && result.IsEmpty())
                ? std::string("ok")
                : Describe(result));
      }
    };

    if (window) {
      // The operations run once the window is up; the window stays until it is closed (or a signal
      // ends it), or --events seconds after the operations.
      QObject::connect(window.get(), &QObject::destroyed, &app, &QApplication::quit);
      window->setAttribute(Qt::WA_QuitOnClose);
      // A zero-delay timer runs the operations only once exec has started, after the window is
      // shown.
      QTimer::singleShot(0, &app, [&] {
        run();
        // With --events, even 0, the timer starts after the operations whether or not they failed;
        // without it, the window stays open until closed.
        if (eventsGiven) QTimer::singleShot(static_cast<int>(eventSeconds * 1000), &app, &QApplication::quit);
      });
      // The handler lives for the whole exec, so a signal ends the loop in an orderly way.
      platform::SignalEvents signalEvents([](int) { QApplication::quit(); });
      app.exec();
      // The window goes before control, which it holds a reference to and lays out.
      window.reset();
    } else {
      run();
      // Without a window, events run only for a positive --events and only when no operation
      // failed.
      if (eventSeconds > 0 && status == 0) RunEventLoop(eventSeconds);
    }
  }
  // Runs once the control and window are gone, so their libraries are no longer in use.
  com::FreeUnusedLibraries();
  return status;
}
