#pragma once

#include "platform/x11/XcbConnection.h"

#include <optional>

// The window the keys typed now go to. A window manager names its active window in the
// root's _NET_ACTIVE_WINDOW, but one that died leaves the name behind, and one may name a
// window the keys do not reach (a closed one, one the focus has left, the focus following
// the pointer). So the name is trusted only while _NET_SUPPORTING_WM_CHECK names a live
// window and the named window holds the input focus or contains it; otherwise the input
// focus decides, and with the focus on the pointer's root, the window under the pointer.
// For the .cpp files of platform/x11 only.
namespace X11FocusedWindow {

using Clock = XcbConnection::Clock;

// The window keys go to (possibly a child of the one that carries the class); none when
// no window has the focus or the server did not answer by the deadline.
std::optional<xcb_window_t> keyboardWindow(XcbConnection& c, Clock::time_point deadline);

// The first window at or above `window` that carries WM_CLASS, with its class and
// _NET_WM_PID (0 when not set); none when no window up to the root carries one.
struct Classed {
    xcb_window_t window = 0;
    X11PropertyDecoding::WindowClass windowClass;
    uint32_t processID = 0;
};
std::optional<Classed> classedWindow(XcbConnection& c, xcb_window_t window, Clock::time_point deadline);

// The child of the root that holds `window` (its frame under a reparenting window
// manager), `window` itself when it is one; none when it is gone.
std::optional<xcb_window_t> topLevelWindow(XcbConnection& c, xcb_window_t window, Clock::time_point deadline);

} // namespace X11FocusedWindow
