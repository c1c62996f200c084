// Automation colours: a value with the top bit set names a system colour by its index in the low
// bits (0x80000005 the window background, 0x80000008 the window text); any other value is
// 0x00BBGGRR. Widgets take the colour the value stands for in the application's palette.
#pragma once

#include <QColor>
#include <QPalette>
#include <cstdint>
#include <string>

namespace qor::ui {

inline constexpr uint32_t kSystemColorBit = 0x80000000u;
inline constexpr uint32_t kColorWindow = kSystemColorBit | 5;
inline constexpr uint32_t kColorWindowText = kSystemColorBit | 8;
inline constexpr uint32_t kColorBtnFace = kSystemColorBit | 15;

// 0x00BBGGRR and back; the top byte of a colour reference is ignored.
uint32_t ToColorRef(const QColor& color);
QColor FromColorRef(uint32_t colorRef);
// The colour an automation colour stands for; a system colour through `palette` (an index the
// palette has no role for gives black).
QColor ResolveOleColor(uint32_t value, const QPalette& palette);
QColor ResolveOleColor(uint32_t value);  // in the application's palette

// The colour as a person reads it in a field: the symbolic name of a standard or system colour
// ("clWhite", "clWindow"), else "$" and eight hexadecimal digits ("$00804020").
std::string ColorToString(uint32_t value);

}  // namespace qor::ui
