/*
 * Shows its text as a clickable link, coloured against the face of its parent, and opens the text
 * as a URL on a left click completed over the label.
 */
#include "platform/ui/LinkLabel.h"

#include <QDesktopServices>
#include <QEvent>
#include <QMouseEvent>
#include <QUrl>

#include "platform/ui/ScreenFit.h"

namespace qor::ui {

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
  setCursor(Qt::PointingHandCursor);
  Colour();
}

void LinkLabel::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    pressed_ = true;
    Colour();
  }
  QLabel::mousePressEvent(e);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && pressed_) {
    pressed_ = false;
    Colour();
    // Opens only when the press began on the label and the release lands inside it; the label's
    // text is the URL.
    if (rect().contains(e->position().toPoint())) QDesktopServices::openUrl(QUrl(text()));
  }
  QLabel::mouseReleaseEvent(e);
}

void LinkLabel::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  // A new desktop palette (light to dark) recolours; our own change below does not recurse.
  if ((e->type() == QEvent::PaletteChange || e->type() == QEvent::ParentChange) && !colouring_) Colour();
}

// setPalette raises a PaletteChange; `colouring_` keeps changeEvent from calling Colour again. The
// face comes from the parent, since the label is drawn over it, so a new parent recolours too.
void LinkLabel::Colour() {
  colouring_ = true;
  QPalette p = palette();
  const QColor face = parentWidget() ? parentWidget()->palette().color(QPalette::Window) : p.color(QPalette::Window);
  p.setColor(QPalette::WindowText, ReadableOn(pressed_ ? QColor(Qt::red) : QColor(Qt::blue), face));
  setPalette(p);
  colouring_ = false;
}

}  // namespace qor::ui
