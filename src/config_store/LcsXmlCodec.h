// Value and text codecs of the LCS XML form, shared by the store's reader and writer and by tools.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qor::lcs {

// "&" "<" ">" "\"" "'" become their five character references; nothing else is touched.
void AppendEscaped(std::string& out, std::string_view text);
std::string Escape(std::string_view text);
// Turns the five references back in one left-to-right pass; any other "&" sequence stays.
std::string Unescape(std::string_view text);

// Base64 (RFC 4648 alphabet, "=" padding) with a line feed after every 76 alphabet characters.
void AppendBase64(std::string& out, std::string_view bytes);
std::string EncodeBase64(std::string_view bytes);
// Skips characters outside the alphabet; a value shorter than four characters gives nothing.
std::string DecodeBase64(std::string_view text);

// Fixed notation with six decimals, as printf's "%f" ("inf", "-inf", "nan" for the special values).
void AppendFixed6(std::string& out, double value);
// The decimal number at the start of the text: leading white space, optional sign, digits, and for
// doubles a "." fraction and exponent; parsing stops at the first character that does not fit.
// No digits give 0. Integers out of range saturate.
int32_t LeadingInt32(std::string_view text);
double LeadingDouble(std::string_view text);

}  // namespace qor::lcs
