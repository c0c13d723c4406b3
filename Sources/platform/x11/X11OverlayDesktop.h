#pragma once

#include "platform/OverlayDesktop.h"

#include <QByteArray>

// The overlay's desktop facts on X11: a compositing manager owns the selection
// _NET_WM_CM_S<screen> (EWMH, "Compositing Managers"); the focused window is the one keys
// go to (X11FocusedWindow). Each call opens a connection of its own with a short deadline.
class X11OverlayDesktop : public OverlayDesktop {
public:
    static constexpr int requestMs = 150;

    // `display` empty: $DISPLAY.
    explicit X11OverlayDesktop(QByteArray display = {});

    bool isCompositing() override;
    std::optional<QRect> activeWindowFrame() override;

private:
    QByteArray m_display;
};
