// The scheduler library: its control class, entry points and registration.
#include "platform/com/Module.h"
#include "scheduler/CadenceImpl.h"
#include "support/XLcs.h"

namespace {

const std::vector<qor::com::ServedClass>& ServedClasses() {
  static const std::vector<qor::com::ServedClass> classes = {{
      {qor::com::CLSID_Cadence3X, "Cadence3X Control", "Cadence3.Cadence3X.1", "Cadence3.Cadence3X",
       qor::com::LIBID_Cadence3Lib, "3.0", "Cadence3 Library", "Apartment", true},
      // A control whose store class cannot be created cannot be created either.
      qor::com::CreateObjectOrNotAvailable<qor::scheduler::TCadence3X>,
  }};
  return classes;
}

}  // namespace

QOR_COMPONENT_ENTRY_POINTS(ServedClasses)
