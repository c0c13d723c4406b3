#include "platform/x11/X11Permissions.h"

#include "platform/x11/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

X11Permissions::X11Permissions(QByteArray displayName, QObject* parent)
    : Permissions(parent), m_displayName(std::move(displayName))
{
}

X11Permissions::~X11Permissions()
{
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

void* X11Permissions::display()
{
    if (!m_display)
        m_display = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
    return m_display;
}

bool X11Permissions::isAccessibilityTrusted()
{
    auto* dpy = static_cast<Display*>(display());
    if (!dpy)
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor))
        return false;
    int opcode = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &eventBase, &errorBase))
        return false;
    int xiMajor = 2, xiMinor = 0;
    return XIQueryVersion(dpy, &xiMajor, &xiMinor) == Success;
}

bool X11Permissions::screenCapturePreflight()
{
    auto* dpy = static_cast<Display*>(display());
    if (!dpy)
        return false;
    X11ErrorTrap trap(dpy);
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, AllPlanes, ZPixmap);
    if (trap.failed() || !image) {
        if (image)
            XDestroyImage(image);
        return false;
    }
    XDestroyImage(image);
    return true;
}
