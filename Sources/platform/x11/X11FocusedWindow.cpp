/*
 * Finds the window that typed keys reach, and reads the class and the top-level window around it.
 * keyboardWindow() weighs the input focus against the window manager's active window by climbing
 * from the focus towards the root. classedWindow() and topLevelWindow() climb in the same way from
 * a window the caller supplies. Every step up is a separate query to the server under the caller's
 * deadline; a missing reply ends the climb, and nothing is kept between calls.
 */
#include "platform/x11/X11FocusedWindow.h"

namespace X11FocusedWindow {

namespace {

template <typename T> using Reply = XcbConnection::Reply<T>;

// No window tree is this deep; the bound guards against a server answering in circles.
constexpr int maxDepth = 64;

// An empty result means the server gave no reply, while XCB_WINDOW_NONE is a valid answer: it is
// the parent of the root. The climbing loops therefore test for both.
std::optional<xcb_window_t> parentOf(XcbConnection& c, xcb_window_t window, Clock::time_point deadline)
{
    const auto cookie = xcb_query_tree(c.get(), window);
    const Reply<xcb_query_tree_reply_t> tree = c.wait<xcb_query_tree_reply_t>(cookie.sequence, deadline);
    if (!tree)
        return std::nullopt;
    return tree->parent;
}

// Whether `window` is `ancestor` or lies inside it.
bool isWithin(XcbConnection& c, xcb_window_t window, xcb_window_t ancestor, Clock::time_point deadline)
{
    for (int depth = 0; window != XCB_WINDOW_NONE && depth < maxDepth; ++depth) {
        if (window == ancestor)
            return true;
        // Tested after the match above, so the root still counts as being within itself.
        if (window == c.root())
            return false;
        const std::optional<xcb_window_t> parent = parentOf(c, window, deadline);
        // A failed query counts as outside, which makes keyboardWindow() fall back to the focus
        // window.
        if (!parent)
            return false;
        window = *parent;
    }
    return false;
}

// The deepest window under the pointer, where keys go while the focus follows it.
std::optional<xcb_window_t> windowUnderPointer(XcbConnection& c, Clock::time_point deadline)
{
    xcb_window_t window = c.root();
    // The reply names only the direct child under the pointer, so each round goes one level down,
    // for example root, frame, client, inner child. The window that reports no child is the
    // deepest one.
    for (int depth = 0; depth < maxDepth; ++depth) {
        const auto cookie = xcb_query_pointer(c.get(), window);
        const Reply<xcb_query_pointer_reply_t> pointer = c.wait<xcb_query_pointer_reply_t>(cookie.sequence, deadline);
        if (!pointer || !pointer->same_screen)
            return std::nullopt;
        if (pointer->child == XCB_WINDOW_NONE)
            break;
        window = pointer->child;
    }
    // The pointer is over the bare root, where no window can be named.
    if (window == c.root())
        return std::nullopt;
    return window;
}

std::optional<uint32_t> windowProperty(XcbConnection& c, xcb_window_t window, xcb_atom_t name,
                                       Clock::time_point deadline)
{
    if (name == XCB_ATOM_NONE)
        return std::nullopt;
    const std::optional<X11PropertyDecoding::Property> value = c.property(window, name, XCB_ATOM_WINDOW, deadline);
    const std::optional<uint32_t> first = value ? X11PropertyDecoding::first32(*value) : std::nullopt;
    // A stored 0 is treated like a missing property, so callers get either a window id or nothing.
    if (!first || *first == XCB_WINDOW_NONE)
        return std::nullopt;
    return first;
}

} // namespace

std::optional<xcb_window_t> keyboardWindow(XcbConnection& c, Clock::time_point deadline)
{
    const QList<xcb_atom_t> atoms = c.atoms({"_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW"}, deadline);
    // The atoms are used by position below, so a partial list cannot be used.
    if (atoms.size() != 2)
        return std::nullopt;
    // Requested before the property reads and collected after them, so the focus needs no round
    // trip of its own.
    const auto focusCookie = xcb_get_input_focus(c.get());
    const std::optional<uint32_t> check = windowProperty(c, c.root(), atoms[0], deadline);
    // The check window names itself while its window manager lives; a dead manager's
    // window is gone (an error) or, its id reused, names nothing.
    const bool managerLives = check && windowProperty(c, *check, atoms[0], deadline) == check;
    // The 0 equals XCB_WINDOW_NONE, which the test at the end takes as no active window.
    const xcb_window_t active = managerLives ? windowProperty(c, c.root(), atoms[1], deadline).value_or(0) : 0;
    const Reply<xcb_get_input_focus_reply_t> focusReply =
        c.wait<xcb_get_input_focus_reply_t>(focusCookie.sequence, deadline);
    if (!focusReply)
        return std::nullopt;

    std::optional<xcb_window_t> focus;
    // POINTER_ROOT is a special value and not a window id, so it must be caught before the focus
    // is taken as a window.
    if (focusReply->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focusReply->focus == c.root())
        focus = windowUnderPointer(c, deadline);
    else if (focusReply->focus != XCB_WINDOW_NONE)
        focus = focusReply->focus;
    if (!focus)
        return std::nullopt;
    // With the focus on a child of the active window, the active window is returned. With the
    // focus in another tree, or when the climb fails, the focus window itself is returned.
    if (active != XCB_WINDOW_NONE && isWithin(c, *focus, active, deadline))
        return active;
    return focus;
}

std::optional<Classed> classedWindow(XcbConnection& c, xcb_window_t window, Clock::time_point deadline)
{
    const QList<xcb_atom_t> atoms = c.atoms({"_NET_WM_PID"}, deadline);
    // Without the atom the class is still looked up, and the process id stays 0.
    const xcb_atom_t pidAtom = atoms.isEmpty() ? xcb_atom_t(XCB_ATOM_NONE) : atoms.first();
    // The focus often sits on a child of the window that carries the class.
    for (int depth = 0; window != XCB_WINDOW_NONE && window != c.root() && depth < maxDepth; ++depth) {
        const std::optional<X11PropertyDecoding::Property> classProperty =
            c.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, deadline);
        if (const std::optional<X11PropertyDecoding::WindowClass> cls =
                classProperty ? X11PropertyDecoding::windowClass(*classProperty) : std::nullopt) {
            Classed found{window, *cls, 0};
            if (pidAtom != XCB_ATOM_NONE) {
                const std::optional<X11PropertyDecoding::Property> pid =
                    c.property(window, pidAtom, XCB_ATOM_CARDINAL, deadline);
                found.processID = pid ? X11PropertyDecoding::first32(*pid).value_or(0) : 0;
            }
            return found;
        }
        const std::optional<xcb_window_t> parent = parentOf(c, window, deadline);
        if (!parent)
            return std::nullopt;
        window = *parent;
    }
    return std::nullopt;
}

std::optional<xcb_window_t> topLevelWindow(XcbConnection& c, xcb_window_t window, Clock::time_point deadline)
{
    // The loop looks one step ahead and returns the window whose parent is the root. Started on
    // the root itself, it gets XCB_WINDOW_NONE as the parent and ends with no result.
    for (int depth = 0; window != XCB_WINDOW_NONE && depth < maxDepth; ++depth) {
        const std::optional<xcb_window_t> parent = parentOf(c, window, deadline);
        if (!parent)
            return std::nullopt;
        if (*parent == c.root())
            return window;
        window = *parent;
    }
    return std::nullopt;
}

} // namespace X11FocusedWindow
