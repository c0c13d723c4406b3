#pragma once

#include <QRect>

#include <optional>

// What the desktop tells about where the recording overlay goes and how it can be drawn.
// Called on the main thread when the overlay is shown; each call is one short, bounded
// exchange with the window system (a server that does not answer in time gives the
// "don't know" answer: no compositor, no active window).
class OverlayDesktop {
public:
    virtual ~OverlayDesktop() = default;

    // Whether a compositing manager runs on the screen: only then are the corners of a
    // translucent window blended with what lies beneath.
    virtual bool isCompositing() = 0;
    // The frame of the window that has the keyboard focus, in the window system's own
    // (device) pixels; none when no window is active.
    virtual std::optional<QRect> activeWindowFrame() = 0;
};
