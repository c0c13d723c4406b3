#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Keeps a top-level window, with the frame the window manager puts round it, inside the
// screen's available area, as the desktop's own windows open: a first frame larger than
// the screen, or a saved one restored on a smaller screen, is shrunk (never below the
// window's minimum size) and moved in. Main thread only.
namespace ScreenFit {

// The window's geometry (without the frame) that puts `geometry` with `frame` round it
// inside `available`: as large as asked where there is room, never below `minimum`; when
// even the minimum does not fit, the frame's top-left corner (the title bar) stays in.
QRect fitted(const QRect& geometry, const QMargins& frame, const QRect& available, const QSize& minimum);
// The same, centred in `available`.
QRect centred(const QSize& size, const QMargins& frame, const QRect& available, const QSize& minimum);

enum class Placement {
    centre, // a new window: centred once its frame is known
    keep,   // a restored frame: moved only as far as it must be
};

// Fits the window now, with the frame it has or (not yet shown) that of another framed
// window of the app, and again each time the window manager gives it another frame (the
// frame is known only once it has been mapped and reparented). A move or resize by the
// user is never undone.
void keepOnScreen(QWidget& window, Placement placement);

} // namespace ScreenFit
