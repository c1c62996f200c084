// The messenger library: its control class, entry points and registration.
#include "messenger/PostriderCtrl.h"
#include "platform/com/Module.h"

namespace {

const std::vector<qor::com::ServedClass>& ServedClasses() {
  static const std::vector<qor::com::ServedClass> classes = {
      {
          {qor::com::CLSID_PostriderCtrl, "Postrider Control", "POSTRIDER.PostriderCtrl.1", "",
           qor::com::LIBID_POSTRIDERLib, "4.0", "Postrider ActiveX Control module", "Apartment", true},
          [](const qor::com::Guid& iid, void** out) {
            return qor::com::CreateObject<qor::messenger::CPostriderCtrl>(iid, out);
          },
      },
      // The property page (CPostriderPropPage) is made by the property sheet around a control.
      qor::com::RegisteredOnly(qor::com::CLSID_PostriderPropPage, "Postrider Property Page",
                               "POSTRIDER.PostriderPropPage.1"),
  };
  return classes;
}

}  // namespace

QOR_COMPONENT_ENTRY_POINTS(ServedClasses)
