// QorRelay: routes the commands of a PLC on a serial line (or a TCP/IP peer) to stations on the
// network and brings their answers back. Without a display it runs on Qt's offscreen platform and
// routes just the same; SIGTERM and SIGINT close it cleanly, SIGHUP reloads its settings file.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/fs/InstanceLock.h"
#include "platform/io/Journal.h"
#include "platform/io/ServiceManager.h"
#include "platform/io/SignalEvents.h"
#include "platform/ui/QuietStartup.h"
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

// A start that cannot go on: one line on standard error, an error in the journal. A mistake in
// what the service was given (a settings file or log file it cannot use) exits with EX_CONFIG,
// which the unit names in RestartPreventExitStatus=: starting again cannot mend it, so the unit
// stops failed with the reason in its status. Anything else exits with 1 and is tried again.
constexpr int kExitFailure = 1;
constexpr int kExitConfig = 78;  // EX_CONFIG of sysexits.h

int Fail(const std::string& problem, int status = kExitFailure) {
  std::fprintf(stderr, "%sQorRelay: %s\n",
               qor::platform::JournalPrefix(STDERR_FILENO, qor::platform::JournalPriority::Error).c_str(),
               problem.c_str());
  return status;
}

// Empty when the event log's lines can be appended to `path` (a regular file, made when missing),
// else why not. A FIFO or a device is refused without waiting for a reader.
std::string AppendableFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return std::string("cannot be opened for appending: ") + std::strerror(errno);
  struct stat st{};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular ? std::string() : "is not a regular file, so the log cannot be appended to it";
}

}  // namespace

int main(int argc, char** argv) {
  // Texts of megabytes pass through in buffers that grow piece by piece: from 128 KiB up they are
  // mapped apart and go back to the system when freed, so the relay's size comes back once idle
  // instead of staying at its largest burst.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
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
  const std::string platform = std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
  const bool headless = args.hide || platform.starts_with("offscreen") || platform.starts_with("minimal");

  // A service that cannot do what it was told says so at once, before it touches a port or the line,
  // rather than run on defaults nobody sees.
  if (!args.logFile.empty() && args.logFile != "-") {
    if (std::string why = AppendableFile(args.logFile); !why.empty())
      return Fail(args.logFile + ": " + why, kExitConfig);
  }
  if (headless && args.hasSettings) {
    struct stat st{};
    if (args.settingsFile.empty()) return Fail("the settings file is an empty name", kExitConfig);
    if (::stat(args.settingsFile.c_str(), &st) != 0)
      return Fail(args.settingsFile + ": the settings file cannot be read: " + std::strerror(errno), kExitConfig);
  }
  // One QorRelay per settings file: a second one would take the line and the ports of the first and
  // write its state into the same file.
  std::optional<qor::platform::InstanceLock> lock;
  if (args.hasSettings && !args.settingsFile.empty()) {
    qor::platform::InstanceLock::Refused refused;
    lock = qor::platform::InstanceLock::Acquire(args.settingsFile, refused);
    if (!lock && refused.heldByAnother)
      return Fail(args.settingsFile + " is " + refused.reason + ": one QorRelay per settings file");
    if (!lock)
      std::fprintf(stderr, "%sQorRelay: %s (running without the lock)\n",
                   qor::platform::JournalPrefix(STDERR_FILENO, qor::platform::JournalPriority::Warning).c_str(),
                   refused.reason.c_str());
  }

  qor::ui::InstallQuietStartupMessages();
  QApplication app(argc, argv);
  QApplication::setApplicationName("QorRelay");
  // The relay routes whether or not a window shows it; the window is made when one is to be shown:
  // at once, or (-hide, a service) when the command interface says Show.
  std::unique_ptr<qor::router::Relay> relay;
  std::unique_ptr<qor::router::TfrmMain> window;
  try {
    relay = std::make_unique<qor::router::Relay>(args);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  relay->SetViewMaker([&]() -> qor::router::IRelayView* {
    window = std::make_unique<qor::router::TfrmMain>(*relay);
    return window.get();
  });
  if (!args.hide) relay->ShowWindow();
  // Under systemd (Type=notify): ready once the settings are read and every link listens or is being
  // retried, a status line kept current at most once a second, the watchdog's pings from this loop.
  qor::platform::ServiceManager service;
  std::string stopReason = "the window was closed";
  qor::platform::SignalEvents signalEvents([&](int signal, const qor::platform::SignalSender& from) {
    if (signal == SIGHUP) {
      service.Reloading();
      relay->Reload(from.pid > 0 ? from.Describe(signal) : std::string());
      service.Ready();
    } else {
      stopReason = std::string("signal ") + (signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "?");
      service.Stopping();
      relay->StopGracefully();
    }
  });
  relay->Note("QorRelay started" + (args.settingsFile.empty() ? std::string() : " with " + args.settingsFile));
  QTimer status;
  if (service.Notifying()) {
    service.Status(relay->StatusLine());
    QObject::connect(&status, &QTimer::timeout, [&] { service.Status(relay->StatusLine()); });
    status.start(1000);
  }
  service.Ready();
  const int status_ = app.exec();
  status.stop();
  service.Stopping();
  relay->Note("QorRelay stopped (" + stopReason + ")");
  window.reset();
  relay.reset();
  return status_;
}
