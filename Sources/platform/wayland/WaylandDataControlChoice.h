#pragma once

#include "platform/Clipboard.h"
#include "platform/wayland/WaylandDataControl.h"

#include <QProcessEnvironment>

#include <chrono>
#include <memory>

// The clipboard and primary selection the app works with, chosen once at start by what
// the session offers: in a Wayland session whose compositor offers data-control, the
// Wayland selections through it (the primary one only where the compositor serves it that
// way; elsewhere X11's PRIMARY through XWayland, which the X11 terminals that paste it
// read, when the app runs on XWayland); otherwise the X11 selections, which XWayland
// bridges where the session has no data-control. Main thread.
struct SessionClipboards {
    enum class Source { x11, dataControl };
    // Declared first: the clipboards on it go before it.
    std::unique_ptr<WaylandDataControl> dataControl;
    std::unique_ptr<Clipboard> clipboard;
    // Null when the session gives none the app can write.
    std::unique_ptr<Clipboard> primarySelection;
    Source clipboardSource = Source::x11;
    Source primarySource = Source::x11;
};

// `bound`: how long the compositor may take to list what it offers.
SessionClipboards chooseSessionClipboards(const QProcessEnvironment& env,
                                          std::chrono::milliseconds bound = std::chrono::milliseconds(500));
