#pragma once

#include "platform/wayland/WaylandKeyboardBase.h"

class RemoteDesktopPortal;

// Synthetic key presses through the desktop portal's RemoteDesktop keyboard (GNOME; KDE
// where fake input is refused). The session is asked for once, at start; until the user
// has said yes the keys are refused with a reason. The portal reads the keys, bare evdev
// codes, with the compositor's keymap: the keymap here must be the session's.
class RemoteDesktopPortalKeyboard final : public WaylandKeyboardBase {
    Q_OBJECT
public:
    // Starts the portal's session. The portal must outlive the keyboard.
    RemoteDesktopPortalKeyboard(RemoteDesktopPortal& portal, std::unique_ptr<WaylandKeyboardKeymap> keymap,
                                FocusSource focus, QObject* parent = nullptr);

    // Why keys are not sent, for each state of the portal but ready.
    static const QString notYetAllowed;
    static const QString refused;
    static const QString gone;

    std::optional<QString> unavailableReason() override;

protected:
    Status sendChord(const WaylandKeyboardKeymap::Chord& chord) override;

private:
    RemoteDesktopPortal& m_portal;
};
