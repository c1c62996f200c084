// Control persistence: a host keeps a control's properties as named values and hands them back to
// restore it. A control exchanges its properties in one function that runs for loading and for
// saving, in a stated order, with a default for each.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/automation/Variant.h"

namespace qor::com {

class PropertyBag {
 public:
  bool Read(const std::string& name, automation::Variant& value) const;
  void Write(const std::string& name, automation::Variant value);
  // In the order written.
  const std::vector<std::pair<std::string, automation::Variant>>& Items() const { return items_; }

 private:
  std::vector<std::pair<std::string, automation::Variant>> items_;
};

// One pass over a control's properties, either loading them from a bag or saving them to it.
class PropertyExchange {
 public:
  enum class Mode { Load, Save, Reset };
  PropertyExchange(Mode mode, PropertyBag* bag) : mode_(mode), bag_(bag) {}
  Mode GetMode() const { return mode_; }
  // Load: the bag's value converted, or the default when absent or unconvertible; Save: writes it;
  // Reset: the default.
  void Text(const std::string& name, std::string& value, const std::string& defaultValue);
  void Long(const std::string& name, int32_t& value, int32_t defaultValue);
  void Version(int32_t version);

 private:
  Mode mode_;
  PropertyBag* bag_;
};

}  // namespace qor::com
