// The tag storage library: its control class, entry points and registration.
#include "platform/com/Module.h"
#include "router/hosted/tag_depot/TagDepot.h"

namespace {

// One served class: the registration record and a factory.
const std::vector<qor::com::ServedClass>& ServedClasses() {
  static const std::vector<qor::com::ServedClass> classes = {
      {
          {qor::com::CLSID_TagDepot, "TagDepot Control", "QorRelay.TagDepot.1", "QorRelay.TagDepot",
           qor::com::LIBID_TagDepot, "1.0", "TagDepot settings storage control", "Apartment", true},
          [](const qor::com::Guid& iid, void** out) {
            // Each call makes a new CTagDepot and asks it for the interface iid through out.
            return qor::com::CreateObject<qor::router::CTagDepot>(iid, out);
          },
      },
  };
  return classes;
}

}  // namespace

QOR_COMPONENT_ENTRY_POINTS(ServedClasses)
