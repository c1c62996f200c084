// Windows that open on a screen people have now, and marks that read on any palette.
//
// A window's saved place is kept only where it is on a screen now: a place on a monitor that has
// gone, or a title bar above the top (a position written before the window manager added its
// frame), is moved onto the screen the window overlaps most, or onto the primary one. A window
// larger than that screen's free area is made to fit it.
#pragma once

#include <QColor>
#include <QList>
#include <QRect>

class QWidget;

namespace qor::ui {

// The frame rectangle (title bar included) the window should have: `frame` moved, and shrunk where
// needed, to lie inside one of `available` (the screens' areas free of panels). Without any
// screen, `frame` as it is.
QRect FitOnScreen(const QRect& frame, const QList<QRect>& available, const QRect& primary);

// Applies FitOnScreen to a shown top-level window, with the frame its window manager gave it.
void KeepOnScreen(QWidget* window);
// For a window's showEvent: KeepOnScreen once the window manager has framed the window, which it
// does a moment after the show (the frame's size is not known before); tried a few times.
void KeepOnScreenWhenFramed(QWidget* window);

// A background that marks a row (a problem) on `base`: `tint` laid over it, light enough on a light
// base and dark enough on a dark one for the base's text to stay readable.
QColor MarkOn(const QColor& base, const QColor& tint);

// `wanted` (a link's blue, a warning's red) made light or dark enough to read on `background`,
// its hue kept; unchanged where it already reads.
QColor ReadableOn(const QColor& wanted, const QColor& background);

// The contrast ratio of two colours (1 to 21), from their relative luminance.
double ContrastRatio(const QColor& a, const QColor& b);

}  // namespace qor::ui
