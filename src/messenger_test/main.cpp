// TPostrider, the messenger test program: one dialog that hosts a messenger and a ChronicleX event
// log, for trying the messenger by hand, and from a script through its command line:
//   TPostrider [--local ADDR] [--remote ADDR] [--timeout S] [--echo] [--message TEXT] [--autosend MS]
// Every line the log gets goes to standard output as well, and the counters when it ends.
#include <QApplication>
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/io/SignalEvents.h"
#include "platform/ui/QuietStartup.h"
#include "messenger_test/TPostriderDlg.h"
#include "messenger_test/TPostriderRules.h"
#include "platform/com/Runtime.h"
#include "platform/text/AnsiText.h"
#include "platform/text/LocaleText.h"
#include "support/VersionInfo.h"

using namespace qor;
using namespace qor::tpostrider;

namespace {

int PrintVersion() {
  support::TVersionInfo info("/proc/self/exe");
  if (!info.HasInfo()) {
    std::fprintf(stderr, "TPostrider: the program carries no version information\n");
    return 1;
  }
  const platform::ToolText text("TPostrider");
  const int lang = info.TranslationCount() > 0 ? info.LocaleID(0) : 1033;
  std::printf("TPostrider %d.%d.%d.%d\n%s\n", info.FileVersion(0), info.FileVersion(1), info.FileVersion(2),
              info.FileVersion(3), text.Out(info.StandardString(1, lang)).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The quitting signals wait until the loop can take them, so that one that comes while the
  // program starts still ends it through the dialog, with the counters line. Threads started
  // meanwhile keep them blocked, so they reach this thread.
  sigset_t quitting;
  sigemptyset(&quitting);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&quitting, s);
  ::pthread_sigmask(SIG_BLOCK, &quitting, nullptr);

  // A peer may send a message of up to 64 MiB, which passes through several buffers on its way to
  // the log. glibc raises its mapping threshold each time it frees such a block, and buffers below
  // the new threshold (up to 32 MiB) then come from the heap, which keeps them when they are freed;
  // a fixed threshold gives every big buffer its own mapping, returned as soon as it goes.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);

  const platform::ToolText text("TPostrider");
  std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine line = ParseCommandLine(args);
  switch (line.action) {
    case CommandLine::Action::Help:
      std::fputs(kUsage, stdout);
      return 0;
    case CommandLine::Action::Version:
      return PrintVersion();
    case CommandLine::Action::Wrong:
      std::fprintf(stderr, "TPostrider: %s\n%s", line.error.c_str(), kUsage);
      return 2;
    case CommandLine::Action::Run:
      break;
  }
  // Texts from the command line are in the locale's character set; the controls hold the code page's.
  for (std::optional<std::string>* t : {&line.options.local, &line.options.remote, &line.options.message})
    if (*t) **t = text.In(**t);

  // Qt reads no options of its own from our command line (QT_QPA_PLATFORM and the like still work).
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  qor::ui::InstallQuietStartupMessages();
  QApplication app(qtArgc, qtArgv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // a script sees each line as it comes

  int status = 0;
  {
    std::unique_ptr<CTPostriderDlg> dialog;
    try {
      dialog = std::make_unique<CTPostriderDlg>(line.options);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "TPostrider: %s\n", e.what());
      return 1;
    }
    dialog->onLogLine = [&text](const LogEntry& e) {
      std::printf("%d\t%s\t%s\n", e.level, text.Out(platform::EscapeText(e.sender)).c_str(),
                  text.Out(platform::EscapeText(e.description)).c_str());
    };
    platform::SignalEvents quitSignals([&dialog](int) {
      QApplication::closeAllWindows();  // a message or about box open on top closes first
      dialog->reject();
    });
    ::pthread_sigmask(SIG_UNBLOCK, &quitting, nullptr);  // a pending one goes through the pipe now
    dialog->exec();
    std::printf("%s\n", CountersLine(dialog->Statistics()).c_str());
  }
  com::FreeUnusedLibraries();
  return status;
}
