// QorRelay: routes the commands of a PLC on a serial line (or a TCP/IP peer) to stations on the
// network and brings their answers back. Without a display it runs on Qt's offscreen platform and
// routes just the same; SIGTERM and SIGINT close it cleanly, SIGHUP reloads its settings file.
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/io/SignalEvents.h"
#include "router/app/TfrmMain.h"
#include "support/AboutFrame.h"
#include "support/VersionInfo.h"

namespace {

constexpr const char* kUsage =
    "usage: QorRelay [SETTINGS.ini [-hide]] [--log FILE] [--help] [--version]\n"
    "  SETTINGS.ini  the settings file of the router and its links (created when missing)\n"
    "  -hide         start with the window hidden (any letter case)\n"
    "  --log FILE    write the event log's lines to FILE too; --log - writes them to standard output\n"
    "  --help        this text; --version the program's version\n"
    "Without a display QorRelay runs offscreen. SIGTERM/SIGINT: save and stop; SIGHUP: reload the settings.\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "QorRelay: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qor::router::RelayArguments args;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      qor::support::TVersionInfo info(qor::support::ThisModuleFile());
      std::printf("QorRelay %d.%d.%d.%d\n", info.FileVersion(0), info.FileVersion(1), info.FileVersion(2),
                  info.FileVersion(3));
      return 0;
    }
    if (a == "--log") {
      if (i + 1 >= argc) return Usage("--log needs a file (or - for standard output)");
      args.logFile = argv[++i];
      if (args.logFile.empty()) return Usage("--log needs a file (or - for standard output)");
      continue;
    }
    if (a.size() > 2 && a.starts_with("--")) return Usage("unknown option " + a);
    if (positional == 0) {
      args.hasSettings = true;
      args.settingsFile = a;
    } else if (positional == 1) {
      std::string lower = a;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower != "-hide") return Usage("the second argument can only be -hide, not " + a);
      args.hide = true;
    } else {
      return Usage("too many arguments: " + a);
    }
    ++positional;
  }
  // No display: the offscreen platform, so a service runs without one.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland) && !std::getenv("QT_QPA_PLATFORM"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QApplication app(argc, argv);
  QApplication::setApplicationName("QorRelay");
  std::unique_ptr<qor::router::TfrmMain> window;
  try {
    window = std::make_unique<qor::router::TfrmMain>(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "QorRelay: %s\n", e.what());
    return 1;
  }
  qor::platform::SignalEvents signalEvents([&](int signal) {
    if (signal == SIGHUP)
      window->Reload();
    else
      window->CloseWithoutAsking();
  });
  window->Note("QorRelay started" + (args.settingsFile.empty() ? std::string() : " with " + args.settingsFile));
  window->show();
  const int status = app.exec();
  window.reset();
  return status;
}
