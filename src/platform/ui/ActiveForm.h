// What the form-based controls share about their own form, the window a host embeds.
#pragma once

#include <cstdint>

class QFrame;

namespace qor::ui {

// TxActiveFormBorderStyle: the border drawn around a control's form.
enum ActiveFormBorderStyle : int32_t { afbNone = 0, afbSingle = 1, afbSunken = 2, afbRaised = 3 };

// Draws the border of that style around the frame; any other value draws none.
void SetActiveFormBorder(QFrame& form, int32_t style);

}  // namespace qor::ui
