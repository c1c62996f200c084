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

// The stream form: the values alone, in the order the control exchanges them, each as a type tag
// and its bytes (32-bit numbers little-endian; texts as a 32-bit length and the bytes).
class PropertyStream {
 public:
  void PutLong(int32_t v);
  void PutText(const std::string& s);
  // False when the stream has no (well-formed) value of that kind at the read position.
  bool GetLong(int32_t& v);
  bool GetText(std::string& s);
  const std::string& Bytes() const { return bytes_; }
  void SetBytes(std::string bytes) {
    bytes_ = std::move(bytes);
    read_ = 0;
  }

 private:
  std::string bytes_;
  std::size_t read_ = 0;
};

// One pass over a control's properties, either loading them from a bag or stream or saving them.
class PropertyExchange {
 public:
  enum class Mode { Load, Save, Reset, LoadStream, SaveStream };
  PropertyExchange(Mode mode, PropertyBag* bag) : mode_(mode), bag_(bag) {}
  PropertyExchange(Mode mode, PropertyStream* stream) : mode_(mode), stream_(stream) {}
  bool IsLoading() const { return mode_ == Mode::Load || mode_ == Mode::LoadStream || mode_ == Mode::Reset; }
  Mode GetMode() const { return mode_; }
  // Load: the bag's value converted, or the default when absent or unconvertible; Save: writes it;
  // Reset: the default. True when the value came from the bag or stream (or was written to it).
  // `storeEmpty` false: an empty text is left out of a bag (a stream, which has no names, keeps it).
  bool Text(const std::string& name, std::string& value, const std::string& defaultValue, bool storeEmpty = true);
  bool Long(const std::string& name, int32_t& value, int32_t defaultValue);
  bool Bool(const std::string& name, bool& value, bool defaultValue);  // a 32-bit number in a stream
  void Version(int32_t version);

 private:
  Mode mode_;
  PropertyBag* bag_ = nullptr;
  PropertyStream* stream_ = nullptr;
};

// Loading and saving a control in each form through its one exchange routine, `Exchange(px)`.
template <class Control>
void LoadFromBag(Control& control, const PropertyBag& bag) {
  PropertyExchange px(PropertyExchange::Mode::Load, const_cast<PropertyBag*>(&bag));
  control.Exchange(px);
}
template <class Control>
void SaveToBag(Control& control, PropertyBag& bag) {
  PropertyExchange px(PropertyExchange::Mode::Save, &bag);
  control.Exchange(px);
}
template <class Control>
void LoadFromStream(Control& control, PropertyStream& stream) {
  PropertyExchange px(PropertyExchange::Mode::LoadStream, &stream);
  control.Exchange(px);
}
template <class Control>
void SaveToStream(Control& control, PropertyStream& stream) {
  PropertyExchange px(PropertyExchange::Mode::SaveStream, &stream);
  control.Exchange(px);
}

}  // namespace qor::com
