#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <chrono>

// What a wlroots compositor shows in a part of its layout, copied through its screencopy
// protocol into shared memory. The compositor asks the user nothing for it. Each call
// makes a connection of its own, so calls from several threads never share one.
namespace WaylandScreencopy {

// The pixels of `area` (layout coordinates) on the output it covers most, in the output's
// pixels; null when the compositor offers no copy, the area lies on no output, or the copy
// did not come within `limit`. `socket` empty: $WAYLAND_DISPLAY.
QImage capture(const QByteArray& socket, const QRect& area, std::chrono::milliseconds limit);

} // namespace WaylandScreencopy
