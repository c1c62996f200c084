/*
 * Maps automation colour values to QColors and to display names. A plain value is a byte-packed
 * colour reference. A value with the system bit uses its low byte as an index into SystemRole,
 * which picks a palette group and role; an index with no role gives black. ColorToString checks
 * the same value against fixed name tables, in that order, and otherwise falls back to
 * hexadecimal.
 */
#include "platform/ui/OleColor.h"

#include <QApplication>
#include <cstdio>
#include <optional>
#include <utility>

namespace qor::ui {

namespace {

// The palette role that plays each system colour, by index.
std::optional<std::pair<QPalette::ColorGroup, QPalette::ColorRole>> SystemRole(uint32_t index) {
  using P = QPalette;
  // Index 25 has no case, so it, and any index above 30, gives nullopt; several indices share a
  // role, such as 0 and 12.
  switch (index) {
    case 0: return std::pair{P::Active, P::Mid};                   // scroll bar
    case 1: return std::pair{P::Active, P::Dark};                  // desktop
    case 2: return std::pair{P::Active, P::Highlight};             // active caption
    case 3: return std::pair{P::Inactive, P::Mid};                 // inactive caption
    case 4: return std::pair{P::Active, P::Window};                // menu
    case 5: return std::pair{P::Active, P::Base};                  // window
    case 6: return std::pair{P::Active, P::Shadow};                // window frame
    case 7: return std::pair{P::Active, P::WindowText};            // menu text
    case 8: return std::pair{P::Active, P::Text};                  // window text
    case 9: return std::pair{P::Active, P::HighlightedText};       // caption text
    case 10: return std::pair{P::Active, P::Button};               // active border
    case 11: return std::pair{P::Inactive, P::Button};             // inactive border
    case 12: return std::pair{P::Active, P::Mid};                  // application workspace
    case 13: return std::pair{P::Active, P::Highlight};            // highlight
    case 14: return std::pair{P::Active, P::HighlightedText};      // highlighted text
    case 15: return std::pair{P::Active, P::Button};               // button face
    case 16: return std::pair{P::Active, P::Dark};                 // button shadow
    case 17: return std::pair{P::Disabled, P::Text};               // grey text
    case 18: return std::pair{P::Active, P::ButtonText};           // button text
    case 19: return std::pair{P::Inactive, P::WindowText};         // inactive caption text
    case 20: return std::pair{P::Active, P::Light};                // button highlight
    case 21: return std::pair{P::Active, P::Shadow};               // 3D dark shadow
    case 22: return std::pair{P::Active, P::Midlight};             // 3D light
    case 23: return std::pair{P::Active, P::ToolTipText};          // info text
    case 24: return std::pair{P::Active, P::ToolTipBase};          // info background
    case 26: return std::pair{P::Active, P::Link};                 // hot light
    case 27: return std::pair{P::Active, P::Highlight};            // gradient active caption
    case 28: return std::pair{P::Inactive, P::Mid};                // gradient inactive caption
    case 29: return std::pair{P::Active, P::Highlight};            // menu highlight
    case 30: return std::pair{P::Active, P::Window};               // menu bar
    default: return std::nullopt;
  }
}

}  // namespace

uint32_t ToColorRef(const QColor& c) {
  // Red goes in the low byte and blue in bits 16-23; alpha is dropped. Example: QColor(0x20, 0x40,
  // 0x80) gives 0x00804020.
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 | static_cast<uint32_t>(c.blue()) << 16;
}

QColor FromColorRef(uint32_t v) {
  // Each channel is masked to one byte, so the top byte plays no part, and the result is opaque.
  return QColor(static_cast<int>(v & 0xff), static_cast<int>((v >> 8) & 0xff), static_cast<int>((v >> 16) & 0xff));
}

QColor ResolveOleColor(uint32_t value, const QPalette& palette) {
  if (!(value & kSystemColorBit)) return FromColorRef(value);
  // Only the low byte selects the role, so 0x80000105 resolves like 0x80000005.
  const auto role = SystemRole(value & 0xff);
  return role ? palette.color(role->first, role->second) : QColor(Qt::black);
}

QColor ResolveOleColor(uint32_t value) {
  return ResolveOleColor(value, QApplication::palette());
}

std::string ColorToString(uint32_t value) {
  static const std::pair<uint32_t, const char*> kNames[] = {
      {0x000000, "clBlack"},       {0x000080, "clMaroon"},     {0x008000, "clGreen"},
      {0x008080, "clOlive"},       {0x800000, "clNavy"},       {0x800080, "clPurple"},
      {0x808000, "clTeal"},        {0x808080, "clGray"},       {0xC0C0C0, "clSilver"},
      {0x0000FF, "clRed"},         {0x00FF00, "clLime"},       {0x00FFFF, "clYellow"},
      {0xFF0000, "clBlue"},        {0xFF00FF, "clFuchsia"},    {0xFFFF00, "clAqua"},
      {0xFFFFFF, "clWhite"},       {0xC0DCC0, "clMoneyGreen"}, {0xF0CAA6, "clSkyBlue"},
      {0xF0FBFF, "clCream"},       {0xA4A0A0, "clMedGray"},    {0x1FFFFFFF, "clNone"},
      {0x20000000, "clDefault"},
  };
  static const char* const kSystem[] = {
      "clScrollBar",     "clBackground",     "clActiveCaption",       "clInactiveCaption", "clMenu",
      "clWindow",        "clWindowFrame",    "clMenuText",            "clWindowText",      "clCaptionText",
      "clActiveBorder",  "clInactiveBorder", "clAppWorkSpace",        "clHighlight",       "clHighlightText",
      "clBtnFace",       "clBtnShadow",      "clGrayText",            "clBtnText",         "clInactiveCaptionText",
      "clBtnHighlight",  "cl3DDkShadow",     "cl3DLight",             "clInfoText",        "clInfoBk",
      nullptr,           "clHotLight",       "clGradientActiveCaption", "clGradientInactiveCaption",
      "clMenuHighlight", "clMenuBar",
  };
  // Exact values come first. The entries without the system bit, such as the last two, are found
  // only here.
  for (const auto& [v, name] : kNames)
    if (v == value) return name;
  // The mask requires bits 8-30 to be clear. The index must be below the 31 entries and not the
  // null slot, so 0x80000019 falls through to "$80000019".
  if ((value & 0xFFFFFF00u) == kSystemColorBit && (value & 0xff) < std::size(kSystem) && kSystem[value & 0xff])
    return kSystem[value & 0xff];
  char buf[16];
  // '$', eight digits and the terminator fit in the 16-byte buffer.
  std::snprintf(buf, sizeof buf, "$%08X", value);
  return buf;
}

}  // namespace qor::ui
