#pragma once

class QImage;
class QPoint;
class QWidget;

// Puts one frame of an animation straight on screen, past the widget repaint of its
// window. A frame of the usual kind costs a whole repaint of the window (regions, painter,
// backing store, upload), ten times the work of the frame itself; with this the pixels go
// out as they are. The window's own copy is left behind, so whatever the window repaints
// for itself must draw the current frame again, as a paint event does anyway.
class FramePresenter {
public:
    virtual ~FramePresenter() = default;
    // Shows `frame` (opaque, drawn at the widget's pixel ratio) with its top left corner at
    // `at` in `widget`. False when it cannot be shown that way here (another window system,
    // a hidden or covered part, a window with transparency): the caller repaints instead.
    // Frames shown again and again are best passed as the same images, prepared once: the
    // presenter may keep a copy of each where the screen is and show that one again.
    virtual bool present(QWidget& widget, const QImage& frame, const QPoint& at) = 0;
    // Sends what was presented since the last call; the frame clock calls it after each frame.
    virtual void flush() = 0;
    // Lets go of every frame it keeps, once the windows that showed them are gone: the app
    // in the tray holds nothing of them. A frame shown later is kept anew.
    virtual void forgetFrames() = 0;
};
