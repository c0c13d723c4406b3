// XTest and window queries on the test display, apart from the rest: Xlib's macros clash
// with Qt's names.
#include "e2e/AppUnderTest.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <optional>

namespace XTestInput {

namespace {

// Windows of other clients come and go between two requests about them (an application
// quitting while its windows are listed): an error about one that is gone is no reason to
// end the test process, as Xlib's own handler would.
int ignoreError(Display*, XErrorEvent*)
{
    // Xlib ignores this value. The call that failed still reports it through its own result, so
    // callers here check statuses and keep their zero defaults.
    return 0;
}

// The one connection shared by the functions of this namespace, opened on first use and kept until
// the process ends. A failed open is kept too: later calls get the same null instead of trying
// again, so each caller checks for it.
Display* display()
{
    static Display* const connection = [] {
        // The handler is process-wide, not tied to a connection, so it also covers errors on
        // connections opened elsewhere in the process.
        XSetErrorHandler(ignoreError);
        return XOpenDisplay(nullptr);
    }();
    return connection;
}

// The _NET_WM_PID of a window, or nothing when the property is missing, has another type or
// format, or the window is gone.
std::optional<qint64> windowPid(Display* dpy, Window window)
{
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<qint64> pid;
    // The length of 1 counts 32-bit units, but Xlib hands format 32 data back as an array of
    // unsigned long, which is 8 bytes on 64-bit Linux. Hence the cast below to unsigned long and
    // not to a 32-bit type.
    if (XGetWindowProperty(dpy, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data && items == 1 && format == 32)
        pid = qint64(*reinterpret_cast<unsigned long*>(data));
    // Freed whatever the checks above said: Xlib allocates a buffer even for an empty property or
    // one whose format is not wanted.
    if (data)
        XFree(data);
    return pid;
}

// Depth first below `parent`, which is not the root window: a viewable window of `pid`.
Window findEmbedded(Display* dpy, Window parent, qint64 pid, int depth)
{
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // The first call passes depth 0, so children are examined down to nine levels below the
    // starting window; a call with depth 9 gives up.
    if (depth > 8 || !XQueryTree(dpy, parent, &root, &up, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        // Skipping the window skips its whole subtree, which loses nothing: a window is viewable
        // only if all its ancestors are mapped.
        if (!XGetWindowAttributes(dpy, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        // A window without a pid compares unequal and is searched further, as the containers of a
        // tray host may name no process.
        if (windowPid(dpy, children[i]) == pid)
            found = children[i];
        else
            found = findEmbedded(dpy, children[i], pid, depth + 1);
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

// Sends one half of a keystroke. A key pressed here stays down on the server until a second call
// releases it, so calls come in pairs.
bool key(unsigned long keysym, bool press)
{
    Display* dpy = display();
    if (!dpy)
        return false;
    const KeyCode code = XKeysymToKeycode(dpy, keysym);
    if (code == 0)
        return false;
    XTestFakeKeyEvent(dpy, code, press ? True : False, CurrentTime);
    // Waits until the server has processed the event, so that whatever the caller does next comes
    // after it.
    XSync(dpy, False);
    return true;
}

// Stops with false at the first character outside printable ASCII or without a key; the events of
// the characters before it have been issued by then.
bool typeText(const QString& text)
{
    Display* dpy = display();
    if (!dpy)
        return false;
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    for (const QChar ch : text) {
        // Latin-1 characters are their own keysyms.
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7e)
            return false;
        const KeySym sym = ch.unicode();
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        if (code == 0)
            return false;
        // Compares with what the key gives unshifted in the first layout group. For "A" (0x41) the
        // key gives "a" (0x61), so Shift is held; for "a" both are equal and it is not.
        const bool shifted = XkbKeycodeToKeysym(dpy, code, 0, 0) != sym;
        if (shifted)
            XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
    }
    XSync(dpy, False);
    return true;
}

bool setActiveWindow(unsigned long window)
{
    Display* dpy = display();
    if (!dpy)
        return false;
    const Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    if (window == 0) {
        XDeleteProperty(dpy, DefaultRootWindow(dpy), active);
    } else {
        // Format 32 data is read as an array of long-sized items, so the address passed must be
        // that of a Window, not of a 32-bit integer.
        const Window value = window;
        XChangeProperty(dpy, DefaultRootWindow(dpy), active, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    }
    XSync(dpy, False);
    return true;
}

namespace {

// The viewable window below `window` (itself included) whose _NET_WM_PID is `pid`; a
// window manager that frames its windows (KWin) puts the app's one level or two down,
// in frames that name no program. Another program's window is not searched: a tray host
// holds the app's tray icon, which is no window of the app's.
unsigned long viewableWindowOf(Display* dpy, Window window, Atom pidAtom, qint64 pid, int depth)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, window, &attributes) || attributes.map_state != IsViewable)
        return 0;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ours = XGetWindowProperty(dpy, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                                         &data) == Success &&
                      data && items == 1 && format == 32 && qint64(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data)
        XFree(data);
    if (ours)
        return window;
    // The window itself has been checked by now; only its children are out of reach. Starting from
    // 2, a top-level window, its children and its grandchildren are checked.
    if (depth == 0)
        return 0;
    // A WM_CLASS marks a program's own window, where the search ends. This comes after the pid
    // check because the wanted window usually carries a WM_CLASS as well.
    XClassHint hint{};
    if (XGetClassHint(dpy, window, &hint)) {
        XFree(hint.res_name);
        XFree(hint.res_class);
        return 0;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, window, &root, &parent, &children, &count))
        return 0;
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = viewableWindowOf(dpy, children[i], pidAtom, pid, depth - 1);
    if (children)
        XFree(children);
    return found;
}

} // namespace

// Searches the top-level windows in the server's order, bottom of the stack first, so of several
// windows of the process the lowest one wins.
unsigned long mappedWindowOf(qint64 pid)
{
    Display* dpy = display();
    if (!dpy)
        return 0;
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        return 0;
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = viewableWindowOf(dpy, children[i], pidAtom, pid, 2);
    if (children)
        XFree(children);
    return found;
}

QString windowName(unsigned long window)
{
    Display* dpy = display();
    if (!dpy || window == 0)
        return {};
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    // An existing but empty _NET_WM_NAME counts as found and ends the search with an empty title;
    // WM_NAME is asked only when the first cannot be read as 8-bit text.
    for (const Atom name : {XInternAtom(dpy, "_NET_WM_NAME", False), Atom(XA_WM_NAME)}) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        QString title;
        // The limit of 1024 is in 32-bit units, so at most 4096 bytes of a title are read.
        const bool found = XGetWindowProperty(dpy, window, name, 0, 1024, False, AnyPropertyType, &type, &format,
                                              &items, &after, &data) == Success &&
                           data && format == 8;
        if (found)
            title = type == utf8 ? QString::fromUtf8(reinterpret_cast<const char*>(data), int(items))
                                 : QString::fromLatin1(reinterpret_cast<const char*>(data), int(items));
        if (data)
            XFree(data);
        if (found)
            return title;
    }
    return {};
}

// Besides a real window this can be None (0) or PointerRoot (1). windowName() gives an empty title
// for both.
unsigned long focusedWindow()
{
    Display* dpy = display();
    if (!dpy)
        return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    return focus;
}

unsigned long embeddedWindowOf(qint64 pid)
{
    Display* dpy = display();
    if (!dpy)
        return 0;
    // The top-level windows are the root's children; an embedded window sits below one
    // of another client's.
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        // Top-level windows of the process itself are skipped with everything below them, since a
        // child there is not embedded in another client.
        if (windowPid(dpy, children[i]) != pid)
            found = findEmbedded(dpy, children[i], pid, 0);
    }
    if (children)
        XFree(children);
    return found;
}

// True means only that the event was sent. The program decides whether it closes, so callers have
// to wait for the effect.
bool requestClose(unsigned long window)
{
    Display* dpy = display();
    if (!dpy || !window)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    const bool sent = XSendEvent(dpy, Window(window), False, NoEventMask, &event) != 0;
    XSync(dpy, False);
    return sent;
}

bool trayHostRunning()
{
    Display* dpy = display();
    return dpy && XGetSelectionOwner(dpy, XInternAtom(dpy, "_NET_SYSTEM_TRAY_S0", False)) != 0;
}

} // namespace XTestInput

// The temporary byte array lives until the end of the full expression, so the name stays valid
// during the open. A failed open leaves null, which isOpen() reports.
XTestDisplay::XTestDisplay(const QString& name) : m_display(XOpenDisplay(name.toLocal8Bit().constData())) {}

XTestDisplay::~XTestDisplay()
{
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

bool XTestDisplay::key(unsigned long keysym, bool press)
{
    auto* dpy = static_cast<Display*>(m_display);
    if (!dpy)
        return false;
    // Keycodes belong to a server's own keyboard mapping, so the lookup goes through this
    // connection and not the shared one.
    const KeyCode code = XKeysymToKeycode(dpy, keysym);
    if (code == 0)
        return false;
    XTestFakeKeyEvent(dpy, code, press ? True : False, CurrentTime);
    XSync(dpy, False);
    return true;
}

MappedWindowWatch::MappedWindowWatch()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return;
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    // Makes sure the server has the event selection before the constructor returns; a window
    // mapped right afterwards would otherwise be missed.
    XSync(dpy, False);
    m_display = dpy;
}

MappedWindowWatch::~MappedWindowWatch()
{
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

QList<MappedWindowWatch::Mapped> MappedWindowWatch::take()
{
    QList<Mapped> mapped;
    auto* dpy = static_cast<Display*>(m_display);
    if (!dpy)
        return mapped;
    // The round trip brings every event the server has sent so far into the local queue, and False
    // keeps them there for the loop.
    XSync(dpy, False);
    while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        // The selection also reports creation, moves, unmapping and the like, which are dropped
        // here. A window mapped twice between two calls is listed twice.
        if (event.type != MapNotify)
            continue;
        Mapped m;
        m.window = event.xmap.window;
        m.overrideRedirect = event.xmap.override_redirect;
        mapped.append(m);
    }
    // Asked after the events are read: a window mapped and destroyed at once is gone by
    // now, and then has neither a process nor a size.
    XSetErrorHandler(XTestInput::ignoreError);
    for (Mapped& m : mapped) {
        m.pid = XTestInput::windowPid(dpy, m.window);
        XWindowAttributes attributes;
        if (XGetWindowAttributes(dpy, m.window, &attributes)) {
            m.width = attributes.width;
            m.height = attributes.height;
        }
    }
    XSync(dpy, False);
    return mapped;
}
