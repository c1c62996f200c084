// Automation values to and from the 8-bit texts (system code page) the components work in: what
// every host and control needs at the dispatch boundary. A value of another type converts as
// Convert does; one that cannot gives the empty text, 0 or false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/Variant.h"
#include "platform/text/AnsiText.h"

namespace qor::automation {

inline Variant AnsiVariant(std::string_view text) { return Variant(platform::FromAnsi(text)); }

inline std::string AnsiTextOf(const Variant& v) {
  auto text = Convert(v, VT_BSTR);
  return text ? platform::ToAnsi(text->Str()) : std::string();
}

inline int32_t I4Of(const Variant& v) {
  auto n = Convert(v, VT_I4);
  return n ? n->I4() : 0;
}

inline bool FlagOf(const Variant& v) {
  auto flag = Convert(v, VT_BOOL);
  return flag && flag->Bool();
}

}  // namespace qor::automation
