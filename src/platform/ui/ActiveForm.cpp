/*
 * Gives the form-based controls three pieces: a mapping from border styles to QFrame styles, a key
 * filter that lets the host inspect, swallow or replace each typed character, and a focus watcher
 * that reports when the form gains or loses focus.
 */
#include "platform/ui/ActiveForm.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>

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

bool FormKeyPress(QObject* watched, QKeyEvent* e, bool& replaying, const std::function<void(int16_t& key)>& raise) {
  const QString text = e->text();
  // `replaying` keeps the replacement event from reaching `raise` again; control characters and
  // DEL (0x7f) pass through untouched.
  if (replaying || text.size() != 1 || text[0].unicode() < 0x20 || text[0].unicode() == 0x7f) return false;
  const auto typed = static_cast<int16_t>(text[0].unicode());
  int16_t key = typed;
  raise(key);
  // An unchanged key lets the original event continue. A zero swallows it; any other key is sent
  // synchronously as a new event with key code 0 and only its text.
  if (key == typed) return false;
  if (key != 0) {
    QKeyEvent replacement(QEvent::KeyPress, 0, e->modifiers(), QString(QChar(static_cast<char16_t>(key))));
    replaying = true;
    QCoreApplication::sendEvent(watched, &replacement);
    replaying = false;
  }
  return true;
}

void ConnectFormActivation(std::function<QWidget*()> form, QObject* context, std::function<void(bool active)> changed) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return;
  QObject::connect(app, &QApplication::focusChanged, context,
                   [form = std::move(form), changed = std::move(changed)](QWidget* before, QWidget* now) {
                     // form() is asked on every focus change, so a form made later is still found.
                     // Moving between two widgets inside the form reports nothing, because only a
                     // change of inside-ness calls `changed`.
                     QWidget* f = form();
                     auto inside = [f](QWidget* w) { return w && f && (w == f || f->isAncestorOf(w)); };
                     if (inside(before) != inside(now)) changed(inside(now));
                   });
}

}  // namespace qor::ui
