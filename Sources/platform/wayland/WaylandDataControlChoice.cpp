/*
 * Tries the compositor's data-control first when the environment describes a Wayland session, and
 * falls back to X11 for both selections if no connection results. Once connected, the clipboard
 * always uses that connection, while the primary selection is decided separately and may come from
 * X11 or stay null. The connection travels in the returned struct with the objects built on it.
 */
#include "platform/wayland/WaylandDataControlChoice.h"

#include "platform/Logging.h"
#include "platform/wayland/WaylandDataControlClipboard.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/xdg/DisplayPlatformChoice.h"

#include <QGuiApplication>

SessionClipboards chooseSessionClipboards(const QProcessEnvironment& env, std::chrono::milliseconds bound)
{
    SessionClipboards out;
    if (DisplayPlatformChoice::isWaylandSession(env)) {
        // An unset variable gives an empty socket name, which connect() resolves itself. The bound
        // becomes a fixed deadline here: with 500 ms, connecting ends in null about half a second
        // from now.
        out.dataControl = WaylandDataControl::connect(env.value(QStringLiteral("WAYLAND_DISPLAY")).toUtf8(),
                                                      WaylandDataControl::Clock::now() + bound);
        if (!out.dataControl)
            qCInfo(lcPlatform, "The compositor offers no data-control; the clipboard goes through XWayland");
    }
    if (!out.dataControl) {
        out.clipboard = std::make_unique<X11Clipboard>();
        out.primarySelection = std::make_unique<X11Clipboard>(X11Clipboard::Selection::primary);
        return out;
    }
    qCInfo(lcPlatform, "The clipboard goes through the compositor's %s", out.dataControl->protocolName().constData());
    // Holds a reference to the connection, not a share of it; moving the struct leaves the
    // connection's address unchanged.
    out.clipboard = std::make_unique<WaylandDataControlClipboard>(*out.dataControl,
                                                                  WaylandDataControlClipboard::Selection::clipboard);
    out.clipboardSource = SessionClipboards::Source::dataControl;
    if (out.dataControl->hasPrimary()) {
        out.primarySelection = std::make_unique<WaylandDataControlClipboard>(
            *out.dataControl, WaylandDataControlClipboard::Selection::primary);
        out.primarySource = SessionClipboards::Source::dataControl;
    } else if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        qCInfo(lcPlatform, "The compositor serves no primary selection through data-control; X11's PRIMARY is used");
        out.primarySelection = std::make_unique<X11Clipboard>(X11Clipboard::Selection::primary);
    } else {
        // primarySelection stays null while primarySource still reads x11, so test the pointer
        // first.
        qCWarning(lcPlatform, "The compositor serves no primary selection through data-control, and there is no "
                              "X11 one to use: nothing is pasted through it");
    }
    return out;
}
