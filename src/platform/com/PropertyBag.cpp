#include "platform/com/PropertyBag.h"

#include "platform/text/AnsiText.h"

namespace qor::com {

using namespace automation;

bool PropertyBag::Read(const std::string& name, Variant& value) const {
  for (const auto& [n, v] : items_)
    if (n == name) return value = v, true;
  return false;
}

void PropertyBag::Write(const std::string& name, Variant value) {
  for (auto& [n, v] : items_)
    if (n == name) return void(v = std::move(value));
  items_.emplace_back(name, std::move(value));
}

namespace {

// One property for every mode: save writes it, reset takes the default, load takes the bag's value
// when it converts to `type`, else the default.
template <class T, class ToVariant, class FromVariant>
void ExchangeOne(PropertyExchange::Mode mode, PropertyBag* bag, const std::string& name, T& value,
                 const T& defaultValue, uint16_t type, ToVariant toVariant, FromVariant fromVariant) {
  switch (mode) {
    case PropertyExchange::Mode::Save:
      bag->Write(name, toVariant(value));
      return;
    case PropertyExchange::Mode::Reset:
      value = defaultValue;
      return;
    case PropertyExchange::Mode::Load: {
      Variant v;
      std::optional<Variant> converted;
      if (bag && bag->Read(name, v) && (converted = Convert(v, type)))
        value = fromVariant(*converted);
      else
        value = defaultValue;
      return;
    }
  }
}

}  // namespace

void PropertyExchange::Text(const std::string& name, std::string& value, const std::string& defaultValue) {
  ExchangeOne(
      mode_, bag_, name, value, defaultValue, VT_BSTR, [](const std::string& s) { return Variant(platform::FromAnsi(s)); },
      [](const Variant& v) { return platform::ToAnsi(v.Str()); });
}

void PropertyExchange::Long(const std::string& name, int32_t& value, int32_t defaultValue) {
  ExchangeOne(
      mode_, bag_, name, value, defaultValue, VT_I4, [](int32_t i) { return Variant(i); },
      [](const Variant& v) { return v.I4(); });
}

void PropertyExchange::Version(int32_t version) {
  if (mode_ == Mode::Save) bag_->Write("_Version", Variant(version));
}

}  // namespace qor::com
