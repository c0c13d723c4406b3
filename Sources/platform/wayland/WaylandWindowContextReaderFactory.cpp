/*
 * Tries to start the compositor's window list and builds the reader to match the outcome. A
 * started list is shared between the Wayland reader and the focus callback, while an X11 reader on
 * the environment's DISPLAY is built on either path.
 */
#include "platform/wayland/WaylandWindowContextReaderFactory.h"

#include "platform/Logging.h"
#include "platform/wayland/WaylandToplevels.h"
#include "platform/x11/X11WindowContextReader.h"

WindowContextChoice chooseWindowContextReader(const QProcessEnvironment& environment,
                                              WaylandWindowContextReader::SelectedTextSource selectedText,
                                              std::chrono::milliseconds wait)
{
    WindowContextChoice out;
    const QByteArray display = environment.value(QStringLiteral("DISPLAY")).toLocal8Bit();
    const QByteArray socket = environment.value(QStringLiteral("WAYLAND_DISPLAY")).toLocal8Bit();
    std::shared_ptr<WaylandToplevels> toplevels;
    if (!socket.isEmpty())
        toplevels = WaylandToplevels::start(socket, wait);
    // Null when WAYLAND_DISPLAY is unset or empty, or when start() gave no list. `kind` then keeps
    // its x11 default and `focusedWindow` stays empty, so a caller must test it before calling;
    // `selectedText` goes unused.
    if (!toplevels) {
        out.reader = std::make_unique<X11WindowContextReader>(display, X11WindowContextReader::Limits());
        return out;
    }
    WaylandWindowContextReader::Options options;
    options.waylandSocket = socket;
    options.swaySocket = environment.value(QStringLiteral("SWAYSOCK")).toLocal8Bit();
    options.screencopy = toplevels->offers("zwlr_screencopy_manager_v1");
    qCInfo(lcPlatform, "The window in front comes from the compositor's window list%s",
           options.screencopy ? ", its pixels from screencopy" : "");
    out.kind = WindowContextChoice::Kind::waylandToplevels;
    // The callback holds its own reference to the list, so it stays valid even after the reader is
    // destroyed.
    out.focusedWindow = [toplevels] { return toplevels->focusedWindow(); };
    out.reader = std::make_unique<WaylandWindowContextReader>(
        toplevels, std::make_unique<X11WindowContextReader>(display, X11WindowContextReader::Limits()),
        std::move(selectedText), std::move(options));
    return out;
}
