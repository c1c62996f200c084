// Texts between the scheduler's widgets and the rest: resource strings, 8-bit texts and QString.
#pragma once

#include <QString>
#include <string>

#include "platform/resources/Resources.h"
#include "platform/ui/QtText.h"

namespace qor::scheduler {

inline QString L(platform::StringId id) {
  return ui::FromCodePage(platform::LoadString(id));
}
}  // namespace qor::scheduler
