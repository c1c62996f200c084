// The serial command link's library: its control class, entry points and registration.
#include "platform/com/Module.h"
#include "router/hosted/serial/SerialLinkX.h"

namespace {

// Builds the list of classes this library serves once, on first call. Its one entry pairs the
// SerialLinkX registration data with a factory creating CSerialLinkX through CreateObject.
const std::vector<qor::com::ServedClass>& ServedClasses() {
  static const std::vector<qor::com::ServedClass> classes = {
      {
          {qor::com::CLSID_SerialLinkX, "SerialLinkX Control", "QorRelay.SerialLink.1", "QorRelay.SerialLink",
           qor::com::LIBID_SerialLink, "1.0", "SerialLink serial command protocol control", "Apartment", true},
          [](const qor::com::Guid& iid, void** out) {
            return qor::com::CreateObject<qor::router::CSerialLinkX>(iid, out);
          },
      },
  };
  return classes;
}

}  // namespace

QOR_COMPONENT_ENTRY_POINTS(ServedClasses)
