// XTest and window queries on the test display, apart from the rest: Xlib's macros clash
// with Qt's names.
#include "e2e/AppUnderTest.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace XTestInput {

namespace {

Display* display()
{
    static Display* const connection = XOpenDisplay(nullptr);
    return connection;
}

} // namespace

bool key(unsigned long keysym, bool press)
{
    Display* dpy = display();
    if (!dpy)
        return false;
    const KeyCode code = XKeysymToKeycode(dpy, keysym);
    if (code == 0)
        return false;
    XTestFakeKeyEvent(dpy, code, press ? True : False, CurrentTime);
    XSync(dpy, False);
    return true;
}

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
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(dpy, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1 && format == 32 && qint64(*reinterpret_cast<unsigned long*>(data)) == pid)
            found = children[i];
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    return found;
}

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

} // namespace XTestInput
