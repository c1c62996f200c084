// The ChronicleNT3X library: its control class, the four property pages, entry points and
// registration.
#include "event_log/ChronicleNT3.h"
#include "platform/com/Module.h"

namespace {

using qor::com::ServedClass;

// Apartment-threaded, a simple frame acting like a label, toolbox image 1.
constexpr uint32_t kMiscStatus = 0x12000;

// A property page is registered so hosts find it by name; the control's sheet makes it.
ServedClass Page(const qor::com::Guid& clsid, const char* name) {
  return {{clsid, name, std::string("ChronicleNT3X.") + name + ".1", "", qor::com::Guid{}, "", "", "Apartment", false},
          [](const qor::com::Guid&, void** out) {
            if (out) *out = nullptr;
            return qor::automation::CLASS_E_CLASSNOTAVAILABLE;
          }};
}

const std::vector<ServedClass>& ServedClasses() {
  static const std::vector<ServedClass> classes = {
      {
          {qor::com::CLSID_ChronicleNT3, "ChronicleNT3 Control", "ChronicleNT3X.ChronicleNT3.1",
           "ChronicleNT3X.ChronicleNT3", qor::com::LIBID_ChronicleNT3X, "3.0", "ChronicleNT3X Library", "Apartment", true,
           kMiscStatus, 1},
          [](const qor::com::Guid& iid, void** out) {
            // A control whose store class cannot be created cannot be created either.
            try {
              return qor::com::CreateObject<qor::eventlog::TChronicleNT3>(iid, out);
            } catch (const std::exception&) {
              if (out) *out = nullptr;
              return qor::automation::CLASS_E_CLASSNOTAVAILABLE;
            }
          },
      },
      Page(qor::com::CLSID_TChronicleNT3XCaptionsPropertyPage, "TChronicleNT3XCaptionsPropertyPage"),
      Page(qor::com::CLSID_TChronicleNT3XNTEventLogPropertyPage, "TChronicleNT3XNTEventLogPropertyPage"),
      Page(qor::com::CLSID_TChronicleNT3XFontsPropertyPage, "TChronicleNT3XFontsPropertyPage"),
      Page(qor::com::CLSID_TChronicleNT3XMiscPropertyPage, "TChronicleNT3XMiscPropertyPage"),
  };
  return classes;
}

}  // namespace

QOR_COMPONENT_ENTRY_POINTS(ServedClasses)
