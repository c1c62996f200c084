// Texts between the scheduler's widgets and the rest: resource strings, 8-bit texts and QString.
#pragma once

#include <QString>
#include <string>

#include "platform/resources/Resources.h"
#include "platform/ui/QtText.h"

namespace qor::scheduler {

inline QString L(platform::StringId id) {
  return ui::ToQString(std::string_view(platform::LoadString(id)));
}
inline QString Q(const std::string& s) {
  return ui::ToQString(s);
}
inline std::string A(const QString& s) {
  return platform::ToAnsi(ui::ToWide(s));
}

}  // namespace qor::scheduler
