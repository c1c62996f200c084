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

void PropertyExchange::Text(const std::string& name, std::string& value, const std::string& defaultValue) {
  switch (mode_) {
    case Mode::Save:
      bag_->Write(name, Variant(platform::FromAnsi(value)));
      return;
    case Mode::Reset:
      value = defaultValue;
      return;
    case Mode::Load: {
      Variant v;
      std::optional<Variant> s;
      if (bag_ && bag_->Read(name, v) && (s = Convert(v, VT_BSTR)))
        value = platform::ToAnsi(s->Str());
      else
        value = defaultValue;
      return;
    }
  }
}

void PropertyExchange::Long(const std::string& name, int32_t& value, int32_t defaultValue) {
  switch (mode_) {
    case Mode::Save:
      bag_->Write(name, Variant(value));
      return;
    case Mode::Reset:
      value = defaultValue;
      return;
    case Mode::Load: {
      Variant v;
      std::optional<Variant> i;
      if (bag_ && bag_->Read(name, v) && (i = Convert(v, VT_I4)))
        value = i->I4();
      else
        value = defaultValue;
      return;
    }
  }
}

void PropertyExchange::Version(int32_t version) {
  if (mode_ == Mode::Save) bag_->Write("_Version", Variant(version));
}

}  // namespace qor::com
