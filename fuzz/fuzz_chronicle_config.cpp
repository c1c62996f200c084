// Any bytes as ChronicleNT3X's ConfigXML, applied to a real control on the offscreen platform: the
// applying ends (it may stop at a failing setting) and never crashes; a text that is no document at
// all gives exactly one warning event from "Lcs" and every setting its default.
//
// The control writes what a document tells it to: its log file, the registry and the system log.
// All of it stays in a temp folder: the harness reads each input with the same facade first and
// points a LogFile key at that folder and empties a machine name (the system log would go there
// over UDP); the registry file and the syslog socket are the folder's; questions are answered No.
#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "event_log/ChronicleNT3.h"
#include "platform/ui/ScriptedPrompts.h"
#include "support/LcsXInifile.h"

using namespace qor::eventlog;

namespace {

struct World {
  std::string folder;
  QApplication* app = nullptr;
  qor::ui::ScriptedPrompts prompts;  // nothing scripted: every question is answered as cancelled

  World() {
    char pattern[] = "/tmp/fuzz_chronicle_config.XXXXXX";
    folder = ::mkdtemp(pattern);
    if (::chdir(folder.c_str()) != 0) std::abort();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QOR_REGISTRY", (folder + "/registry.reg").c_str(), 1);
    ::setenv("QOR_SYSLOG_SOCKET", (folder + "/no-syslog-here.sock").c_str(), 1);
    // The store class, registered in the folder's registry as qorregsvr would.
    void* store = ::dlopen(QORLCS_LIBRARY, RTLD_NOW);
    auto reg = store ? reinterpret_cast<qor::com::HRESULT (*)()>(::dlsym(store, "DllRegisterServer")) : nullptr;
    if (!reg || reg() != 0) std::abort();
    static int argc = 1;
    static char name[] = "fuzz_chronicle_config";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    prompts.SetOnUnexpected([](const std::string&) {});
  }
  ~World() { std::filesystem::remove_all(folder); }
};

World& TheWorld() {
  static World world;
  return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& world = TheWorld();
  std::string document(reinterpret_cast<const char*>(data), size);

  // What the control's store will hold, read the same way.
  qor::support::TLcsXInifile pre("ChronicleNT3X");
  bool refused = false;
  pre.SetOnError([&](qor::support::TXLcs*, const std::string&) { refused = true; });
  pre.SetXml(document);
  const bool logFile = pre.IsProperty("", "LogFile"), machine = pre.IsProperty("", "NTEventLogMachineName");
  if (logFile || machine) {
    if (refused) return 0;  // a part read from a damaged document cannot be rewritten in place
    try {
      if (logFile) pre.WriteString("", "LogFile", "fuzz.log");
      if (machine) pre.WriteString("", "NTEventLogMachineName", "");
    } catch (const std::exception&) {
      return 0;  // the key holds another type: the control reads its default and the folder's name
    }
    document = pre.GetXml();
  }
  const bool nothingRead = refused && pre.GetXml() == qor::support::TLcsXInifile("ChronicleNT3X").GetXml();

  qor::com::ComPtr<TChronicleNT3> control(new TChronicleNT3);
  control->SetPrompts(&world.prompts);
  control->SetConfigXML(document);
  if (document.empty()) return 0;
  if (nothingRead) {
    // No document at all: one warning, then the defaults of the key table.
    TEventListView& list = control->List();
    if (list.Count() != 1 || list.EventAt(0).Sender != kLcsSender || list.EventAt(0).Description != kLcsWarning)
      std::abort();
    if (list.MaxNoOfEvents() != 50 || list.LogFile() != "EventLog.csv" || list.TimeFormat() != "hh:nn:ss DD:MM:YYYY" ||
        list.EnablePopupClear() || control->FontName() != "MS Sans Serif")
      std::abort();
  }
  control->ConfigXML();  // and it writes its document back
  return 0;
}
