#include "platform/x11/X11Permissions.h"

#include "platform/Logging.h"
#include "platform/pulse/PulseRecordProbe.h"
#include "platform/x11/X11ErrorTrap.h"
#include "platform/xdg/DesktopSettingsPanel.h"

#include <QTimer>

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

Permissions::MicrophoneAuthorization X11Permissions::microphoneAuthorizationStatus()
{
    QString detail;
    switch (PulseRecordProbe::probe(1500, &detail)) {
    case PulseRecordProbe::Outcome::accepted:
        return MicrophoneAuthorization::authorized;
    case PulseRecordProbe::Outcome::refused:
        qCInfo(lcPlatform, "The sound server refused a record stream: %s", qUtf8Printable(detail));
        return MicrophoneAuthorization::denied;
    case PulseRecordProbe::Outcome::unavailable:
        break;
    }
    qCInfo(lcPlatform, "No sound server or source to record from: %s", qUtf8Printable(detail));
    return MicrophoneAuthorization::restricted;
}

void X11Permissions::requestMicrophoneAccess(std::function<void(bool granted)> completion)
{
    const bool granted = microphoneAuthorizationStatus() == MicrophoneAuthorization::authorized;
    QTimer::singleShot(0, this, [completion = std::move(completion), granted] {
        if (completion)
            completion(granted);
    });
}

void X11Permissions::requestScreenCaptureAccess(std::function<void()> completion)
{
    QTimer::singleShot(0, this, [completion = std::move(completion)] {
        if (completion)
            completion();
    });
}

bool X11Permissions::openSettingsPane(SettingsPane pane)
{
    return DesktopSettingsPanel::open(pane);
}
