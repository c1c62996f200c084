// Embedding a visual control: a host asks the control for IControlWindow (IID_IControlWindow) and
// puts the window it gives into a layout of its own.
//
// Ownership: the control owns its window and deletes it when the control goes, which also takes it
// out of the host's layout. A host whose own window goes first takes the control's window out
// (setParent(nullptr)) or releases the control before that; should the window be destroyed with the
// host's anyway, the control makes a new one on the next call.
#pragma once

#include "platform/com/Identifiers.h"
#include "platform/com/Unknown.h"

class QWidget;

namespace qor::ui {

class IControlWindow : public com::IUnknown {
 public:
  // The control's window: made on the first call, the same one on every call after.
  virtual QWidget* Window() = 0;

 protected:
  ~IControlWindow() = default;
};

}  // namespace qor::ui
