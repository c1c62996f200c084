// The ChronicleActiveX library: the older event log control, its entry points and registration.
#include "event_log_classic/ChronicleX.h"
#include "platform/com/Module.h"

namespace {

const std::vector<qor::com::ServedClass>& ServedClasses() {
  static const std::vector<qor::com::ServedClass> classes = {{
      // Apartment-threaded, a simple frame acting like a label (0x12000), toolbox image 1.
      {qor::com::CLSID_ChronicleX, "ChronicleX Control", "ChronicleActiveX.ChronicleX.1", "ChronicleActiveX.ChronicleX",
       qor::com::LIBID_ChronicleActiveX, "2.3", "ChronicleActiveX Library", "Apartment", true, 0x12000, 1},
      [](const qor::com::Guid& iid, void** out) {
        return qor::com::CreateObject<qor::eventlog::TChronicleX>(iid, out);
      },
  }};
  return classes;
}

}  // namespace

QOR_COMPONENT_ENTRY_POINTS(ServedClasses)
