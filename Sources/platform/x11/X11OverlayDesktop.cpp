/*
 * Answers two questions about the desktop: whether a compositor is running, and where the window
 * being typed into lies. Each call opens its own connection and fixes one deadline that all its
 * steps share, so a slow server cannot stretch the wait step by step. Whatever fails on the way
 * gives false or no frame.
 */
#include "platform/x11/X11OverlayDesktop.h"

#include "platform/x11/X11FocusedWindow.h"
#include "platform/x11/XcbConnection.h"

#include <chrono>

namespace {

using Clock = XcbConnection::Clock;
template <typename T> using Reply = XcbConnection::Reply<T>;

Clock::time_point deadline()
{
    return Clock::now() + std::chrono::milliseconds(X11OverlayDesktop::requestMs);
}

} // namespace

X11OverlayDesktop::X11OverlayDesktop(QByteArray display) : m_display(std::move(display)) {}

bool X11OverlayDesktop::isCompositing()
{
    const Clock::time_point limit = deadline();
    XcbConnection c(m_display, limit);
    if (!c.ok())
        return false;
    // By convention a compositing manager owns the selection named after its screen, such as
    // _NET_WM_CM_S0 for screen 0; a selection without an owner means there is none.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(c.screenNumber());
    const QList<xcb_atom_t> atoms = c.atoms({name}, limit);
    if (atoms.isEmpty() || atoms.first() == XCB_ATOM_NONE)
        return false;
    const auto cookie = xcb_get_selection_owner(c.get(), atoms.first());
    const Reply<xcb_get_selection_owner_reply_t> owner =
        c.wait<xcb_get_selection_owner_reply_t>(cookie.sequence, limit);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

std::optional<QRect> X11OverlayDesktop::activeWindowFrame()
{
    const Clock::time_point limit = deadline();
    XcbConnection c(m_display, limit);
    if (!c.ok())
        return std::nullopt;
    // The window the keys go to, by the same rule as the paste's: a dead window manager's
    // active window is no longer where the user types.
    const std::optional<xcb_window_t> focused = X11FocusedWindow::keyboardWindow(c, limit);
    if (!focused)
        return std::nullopt;
    const std::optional<X11FocusedWindow::Classed> classed = X11FocusedWindow::classedWindow(c, *focused, limit);
    // The classed window is preferred; the top-level one stands in when none is found.
    const std::optional<xcb_window_t> window =
        classed ? std::optional<xcb_window_t>(classed->window) : X11FocusedWindow::topLevelWindow(c, *focused, limit);
    if (!window)
        return std::nullopt;
    // Both requests go out before either reply is awaited, which saves a round trip. The
    // geometry's own x and y are relative to the parent, so only its size is used: a window at (1,
    // 30) inside a borderless frame at (100, 50) has its origin translated to (101, 80) on the
    // root.
    const auto geometryCookie = xcb_get_geometry(c.get(), *window);
    const auto originCookie = xcb_translate_coordinates(c.get(), *window, c.root(), 0, 0);
    const Reply<xcb_get_geometry_reply_t> geometry = c.wait<xcb_get_geometry_reply_t>(geometryCookie.sequence, limit);
    const Reply<xcb_translate_coordinates_reply_t> origin =
        c.wait<xcb_translate_coordinates_reply_t>(originCookie.sequence, limit);
    // A window that is gone (or never was) answers with an error: no frame.
    if (!geometry || !origin || geometry->width == 0 || geometry->height == 0)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}
