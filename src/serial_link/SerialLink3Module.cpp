// The serial link library: its control class, its property page, entry points and registration.
#include "platform/com/Module.h"
#include "serial_link/SerialLink3X.h"

namespace {

const std::vector<qor::com::ServedClass>& ServedClasses() {
  static const std::vector<qor::com::ServedClass> classes = {
      {
          {qor::com::CLSID_SerialLink3X, "SerialLink3X Control", "SerialLink3.SerialLink3X.1", "SerialLink3.SerialLink3X",
           qor::com::LIBID_SerialLink3Lib, "3.0", "SerialLink3 Library", "Apartment", true,
           0x12000,  // a simple frame that acts like a label
           1},
          // A control whose store class or log pane cannot be created cannot be created either.
          qor::com::CreateObjectOrNotAvailable<qor::serial::TSerialLink3X>,
      },
      qor::com::RegisteredOnly(qor::com::CLSID_SerialLinkPropertyPage, "TSerialLinkPropertyPage",
                               "SerialLink3.SerialLinkPropertyPage.1"),
  };
  return classes;
}

}  // namespace

QOR_COMPONENT_ENTRY_POINTS(ServedClasses)
