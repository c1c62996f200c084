// The store library: its one class, its entry points and its registration.
#include "config_store/Lcs.h"
#include "platform/com/Module.h"

namespace {

const std::vector<qor::com::ServedClass>& ServedClasses() {
  static const std::vector<qor::com::ServedClass> classes = {{
      {qor::com::CLSID_Lcs, "Lcs Class", "QorLcs.Lcs.1", "QorLcs.Lcs", qor::com::LIBID_QORLCSLib, "1.0",
       "QorLcs 1.0 Type Library"},
      [](const qor::com::Guid& iid, void** out) { return qor::com::CreateObject<qor::lcs::Lcs>(iid, out); },
  }};
  return classes;
}

}  // namespace

QOR_COMPONENT_ENTRY_POINTS(ServedClasses)
