#include "platform/ui/ActiveForm.h"

#include <QFrame>

namespace qor::ui {

void SetActiveFormBorder(QFrame& form, int32_t style) {
  switch (style) {
    case afbSingle:
      form.setFrameStyle(QFrame::Box | QFrame::Plain);
      break;
    case afbSunken:
      form.setFrameStyle(QFrame::Panel | QFrame::Sunken);
      break;
    case afbRaised:
      form.setFrameStyle(QFrame::Panel | QFrame::Raised);
      break;
    default:
      form.setFrameStyle(QFrame::NoFrame);
      break;
  }
}

}  // namespace qor::ui
