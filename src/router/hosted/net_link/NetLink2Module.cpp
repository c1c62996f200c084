// The TCP/IP command link's library: its control class, entry points and registration.
#include "platform/com/Module.h"
#include "router/hosted/net_link/NetLink2.h"

namespace {

// Builds the list of classes this library serves once, on first call. Its one entry pairs the
// NetLink2X registration data (class and library identifiers, names, version, description,
// "Apartment" threading) with a factory for CNetLink2.
const std::vector<qor::com::ServedClass>& ServedClasses() {
  static const std::vector<qor::com::ServedClass> classes = {
      {
          {qor::com::CLSID_NetLink2X, "NetLink2X Control", "QorRelay.NetLink2.1", "QorRelay.NetLink2",
           qor::com::LIBID_NetLink2, "1.0", "NetLink2 TCP/IP command protocol control", "Apartment", true},
          [](const qor::com::Guid& iid, void** out) {
            // Unlike the RouteGrid and SerialLink libraries, creation goes through
            // CreateObjectOrNotAvailable rather than CreateObject.
            return qor::com::CreateObjectOrNotAvailable<qor::router::CNetLink2>(iid, out);
          },
      },
  };
  return classes;
}

}  // namespace

QOR_COMPONENT_ENTRY_POINTS(ServedClasses)
