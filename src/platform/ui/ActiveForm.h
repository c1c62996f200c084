// What the form-based controls share about their own form, the window a host embeds.
#pragma once

#include <cstdint>
#include <functional>

class QFrame;
class QKeyEvent;
class QObject;
class QWidget;

namespace qor::ui {

// TxActiveFormBorderStyle: the border drawn around a control's form.
enum ActiveFormBorderStyle : int32_t { afbNone = 0, afbSingle = 1, afbSunken = 2, afbRaised = 3 };

// Draws the border of that style around the frame; any other value draws none.
void SetActiveFormBorder(QFrame& form, int32_t style);

// A character typed in a form reaches the host first (its OnKeyPress with the key in and out):
// `raise` may leave the key, swallow it (0) or put another in its place, which is then typed into
// `watched` instead. Control keys are not characters and pass by. True when the original key event
// is to go no further. `replaying` is the caller's, set while the replacement is being typed.
bool FormKeyPress(QObject* watched, QKeyEvent* e, bool& replaying, const std::function<void(int16_t& key)>& raise);

// Calls `changed(true)` when the focus moves into the form `form()` gives and `changed(false)` when
// it leaves it, for as long as `context` lives. Nothing without a widget application.
void ConnectFormActivation(std::function<QWidget*()> form, QObject* context, std::function<void(bool active)> changed);

}  // namespace qor::ui
