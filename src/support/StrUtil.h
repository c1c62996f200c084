// Cutting texts into parts at a one-character separator. Positions and part numbers are 1-based.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qor::support {

// 0 for the empty text, else 1 + the number of separators.
int CountParts(std::string_view text, char separator);
// Position of the n-th separator, 0 when there are fewer than n or n < 1.
int DelimiterPos(std::string_view text, int n, char separator);
// Part n; empty when there are fewer than n parts; n = 0 gives the whole text.
std::string GetPart(std::string_view text, int n, char separator);
// Every part except part n, joined again; n outside 1..count gives the text itself.
std::string RemovePart(std::string_view text, int n, char separator);

// An integer as settings texts hold them: blanks around, an optional sign, decimal digits, within
// 32 bits.
std::optional<int32_t> TryStrToInt(std::string_view text);

}  // namespace qor::support
