#pragma once

#include <QtGlobal>

class QAbstractButton;
class QPainter;
class QPainterPath;
class QRectF;
class QWidget;

// What the app's own painted controls need to work by keyboard as Qt's native ones do:
// a place in the Tab chain, Space and Return to press them, and the ring that shows
// where the focus is. Main thread only.
namespace KeyboardFocus {

// Gives the button the focus by Tab and by click, and presses it on Return and Enter
// too while it shows the ring (a QAbstractButton takes only Space; a QPushButton outside
// a dialog, likewise).
void makeFocusable(QAbstractButton& button);

// Return and Enter press whichever push or tool button has the focus in the window while
// it shows the ring, also Qt's plain ones (which, outside a dialog, take only Space). Only
// a key the focused widget left unused reaches the window, so a control that takes Return
// itself keeps it. Call once per window; again is harmless.
void pressFocusedButtonsOnReturn(QWidget& window);

// True while the widget has the focus and the window's focus last moved by the keyboard,
// the moment Qt's own styles draw their focus frames.
bool showsRing(const QWidget& widget);

// Strokes the focus ring along the shape (in the widget's coordinates), 2 px wide inside
// its edge, in the theme's focus colour (or white, over the brand's own colours); nothing
// while showsRing is false.
enum class Over { paper, brand };
void paintRing(QPainter& painter, const QWidget& widget, const QPainterPath& shape, Over over = Over::paper);
// The same around a rounded rectangle.
void paintRing(QPainter& painter, const QWidget& widget, const QRectF& rect, qreal radius, Over over = Over::paper);

} // namespace KeyboardFocus
