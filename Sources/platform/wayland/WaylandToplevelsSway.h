#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

#include <chrono>
#include <optional>

// What sway's IPC socket says of the window with the focus, which its window list does
// not: where the window is, its process, and whether it is an X11 client.
struct SwayFocusedWindow {
    QString appId; // empty for an X11 client
    QString title;
    qint64 processIdentifier = 0;
    bool x11Client = false;
    quint32 x11Window = 0;
    QRect frame; // the window's own contents (no border or title bar), in layout coordinates
};

namespace SwayIpc {

// Asks the sway at `socketPath` (empty: $SWAYSOCK) for its tree; none without an answer
// within `limit` or without a focused window.
std::optional<SwayFocusedWindow> focusedWindow(const QByteArray& socketPath, std::chrono::milliseconds limit);
// The focused window of a tree as sway's get_tree answers it.
std::optional<SwayFocusedWindow> focusedInTree(const QByteArray& treeJson);

} // namespace SwayIpc
