/*
 * Places windows onto the screens there are now, and picks colours that stay readable. FitOnScreen
 * is pure geometry over plain rectangles. KeepOnScreen collects each screen's free area and the
 * window's frame, then moves or resizes the widget to match, and KeepOnScreenWhenFramed calls it
 * again after delays. On the colour side, Luminance feeds ContrastRatio, which ReadableOn uses to
 * step a colour's lightness until it reads, while MarkOn blends a tint over a base.
 */
#include "platform/ui/ScreenFit.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace qor::ui {

namespace {

// The area is computed in long long, so width times height cannot overflow int on large
// rectangles.
long long Overlap(const QRect& a, const QRect& b) {
  const QRect i = a.intersected(b);
  return i.isEmpty() ? 0 : static_cast<long long>(i.width()) * i.height();
}

double Luminance(const QColor& c) {
  // Linearises each sRGB channel and weights it into relative luminance, from 0 for black to 1 for
  // white.
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

QRect FitOnScreen(const QRect& frame, const QList<QRect>& available, const QRect& primary) {
  if (available.isEmpty()) return frame;
  // The title bar must be on the screen the window is on: the screen holding the frame's top
  // left corner wins, then the one it overlaps most, then the primary one.
  const QRect* on = nullptr;
  // With overlapping screens the last one that holds the corner is kept.
  for (const QRect& screen : available)
    if (screen.contains(frame.topLeft())) on = &screen;
  long long most = 0;
  // The strict comparison means a frame that overlaps no screen at all leaves on null and counts
  // as lost.
  if (!on)
    for (const QRect& screen : available)
      if (Overlap(frame, screen) > most) {
        most = Overlap(frame, screen);
        on = &screen;
      }
  const bool lost = !on;
  const QRect screen = on ? *on : (primary.isEmpty() ? available.front() : primary);
  // The size is capped to the screen, for example 2500x900 on a 1920x1040 area gives 1920x900.
  QRect fitted(frame.topLeft(), frame.size().boundedTo(screen.size()));
  if (lost) {
    // A lost window is centred on the primary screen, or on the first screen when there is no
    // primary area.
    fitted.moveCenter(screen.center());
    return fitted;
  }
  // The clamp keeps the whole frame inside: on a screen from 0 to 1919 an 800-wide frame at left
  // 1500 moves to 1120, so its right edge is 1919.
  fitted.moveLeft(std::clamp(fitted.left(), screen.left(), screen.right() - fitted.width() + 1));
  fitted.moveTop(std::clamp(fitted.top(), screen.top(), screen.bottom() - fitted.height() + 1));
  return fitted;
}

void KeepOnScreen(QWidget* window) {
  // Maximised and full-screen windows are left as they are, since their geometry follows the
  // screen and not the saved place.
  if (!window || !window->isWindow() || !window->isVisible() || window->isMaximized() || window->isFullScreen())
    return;
  QList<QRect> available;
  for (QScreen* s : QGuiApplication::screens()) available.push_back(s->availableGeometry());
  const QScreen* primary = QGuiApplication::primaryScreen();
  const QRect frame = window->frameGeometry();
  const QRect fitted = FitOnScreen(frame, available, primary ? primary->availableGeometry() : QRect());
  if (fitted == frame) return;
  // The frame's extra size stays what the window manager gives it.
  const QSize decoration = frame.size() - window->size();
  if (fitted.size() != frame.size()) window->resize(fitted.size() - decoration);
  window->move(fitted.topLeft());
}

void KeepOnScreenWhenFramed(QWidget* window) {
  QPointer<QWidget> w(window);
  // Three tries at 0, 150 and 600 ms catch a frame that arrives late; QPointer skips the call if
  // the window is gone, and using the window as context also drops pending timers with it.
  for (int ms : {0, 150, 600})
    QTimer::singleShot(ms, window, [w] {
      if (w) KeepOnScreen(w);
    });
}

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  // The 0.05 offsets keep black from dividing by zero: black on white gives (1 + 0.05) / (0 +
  // 0.05) = 21, and equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor MarkOn(const QColor& base, const QColor& tint) {
  // A quarter of the tint over the base: a light pink on white, a dark red on a dark grey.
  constexpr double kTint = 0.25;
  // Moves each channel a quarter of the way to the tint: white under pure red gives red 1, green
  // and blue 0.75, a light pink.
  auto mix = [](double b, double t) { return b + (t - b) * kTint; };
  return QColor::fromRgbF(static_cast<float>(mix(base.redF(), tint.redF())),
                          static_cast<float>(mix(base.greenF(), tint.greenF())),
                          static_cast<float>(mix(base.blueF(), tint.blueF())));
}

QColor ReadableOn(const QColor& wanted, const QColor& background) {
  // 4.5 is what body text needs to read.
  constexpr double kEnough = 4.5;
  if (ContrastRatio(wanted, background) >= kEnough) return wanted;
  // The background's luminance decides the direction: below 0.18 the colour is made lighter,
  // otherwise darker.
  const bool darkBackground = Luminance(background) < 0.18;
  float h = 0, s = 0, l = 0, a = 0;
  wanted.getHslF(&h, &s, &l, &a);
  QColor best = wanted;
  // Twenty steps move lightness toward 1 or 0, reaching it on the last step, and the first step
  // that reads is kept; if none reaches 4.5, the white or black of step 20 is returned.
  for (int step = 1; step <= 20; ++step) {
    const float lightness = darkBackground ? l + (1.0f - l) * static_cast<float>(step) / 20.0f
                                           : l * (1.0f - static_cast<float>(step) / 20.0f);
    // getHslF reports a hue of -1 for greys, which is clamped to 0 here.
    best = QColor::fromHslF(h < 0 ? 0 : h, s, lightness, a);
    if (ContrastRatio(best, background) >= kEnough) break;
  }
  return best;
}

}  // namespace qor::ui
