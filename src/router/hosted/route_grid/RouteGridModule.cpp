// The routing table's library: its control class, entry points and registration.
#include "platform/com/Module.h"
#include "router/hosted/route_grid/RouteGrid.h"

namespace {

// Builds the list of classes this library serves once, on first call. Its one entry pairs the
// RouteGrid registration data with a factory creating CRouteGrid through CreateObject.
const std::vector<qor::com::ServedClass>& ServedClasses() {
  static const std::vector<qor::com::ServedClass> classes = {
      {
          {qor::com::CLSID_RouteGrid, "RouteGrid Control", "QorRelay.RouteGrid.1", "QorRelay.RouteGrid",
           qor::com::LIBID_RouteGrid, "1.0", "RouteGrid routing table control", "Apartment", true},
          [](const qor::com::Guid& iid, void** out) {
            return qor::com::CreateObject<qor::router::CRouteGrid>(iid, out);
          },
      },
  };
  return classes;
}

}  // namespace

QOR_COMPONENT_ENTRY_POINTS(ServedClasses)
