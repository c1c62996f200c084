// Class, interface and library identifiers, with the braced upper-case text form
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qor::com {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  std::array<uint8_t, 8> data4{};

  static std::optional<Guid> Parse(std::string_view text);  // braces optional, any letter case
  std::string ToString() const;
  bool IsNull() const { return *this == Guid{}; }
  friend bool operator==(const Guid&, const Guid&) = default;
};

// A fixed identifier written in the source as its text form.
constexpr Guid MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, std::array<uint8_t, 8> d4) { return {d1, d2, d3, d4}; }

}  // namespace qor::com
