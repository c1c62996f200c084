// Programs with a window say nothing on standard error when nothing is wrong: Qt's known harmless
// start-up lines (no XDG_RUNTIME_DIR for a service user, the offscreen platform's size hints) are
// dropped; every other message goes on as Qt would print it.
#pragma once

namespace qor::ui {

void InstallQuietStartupMessages();

}  // namespace qor::ui
