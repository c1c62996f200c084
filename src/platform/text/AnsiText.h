// The system code page (Windows-1252) and UTF-16: the one place where strings change encoding.
// Texts inside the components are 8-bit texts in this code page; UTF-16 appears only at the
// automation boundary and at the widgets.
#pragma once

#include <string>
#include <string_view>

namespace qor::platform {

// Characters outside the code page become "?" (one per character, a surrogate pair included).
std::string ToAnsi(std::u16string_view text);
std::u16string FromAnsi(std::string_view text);
// UTF-8 (files written by people and tools) to and from UTF-16; malformed bytes become U+FFFD.
std::u16string FromUtf8(std::string_view text);
std::string ToUtf8(std::u16string_view text);

// One character; false (and '?') when it has no place in the code page.
bool ToAnsiChar(char16_t c, char& out);

// A text on one line for people and scripts: the backslash and the control characters (with the
// five bytes the code page leaves unassigned, controls too) become \\ \n \r \t \xNN, so nothing in
// it can start a line or move the cursor. `quoted`: '"' becomes \" and the whole is in double quotes.
std::string EscapeText(std::string_view text, bool quoted = false);

}  // namespace qor::platform
