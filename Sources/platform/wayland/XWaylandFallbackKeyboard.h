#pragma once

#include "platform/SyntheticKeyboard.h"

// XTest for the windows of XWayland, the session's own keyboard for native Wayland ones.
// XTest's keys go to the window with the X focus, which is the one the user types in
// (XWayland gives the X focus to none of its windows while a native Wayland window has
// the compositor's), whatever the compositor's seat is doing, and need no permission; so
// an XWayland window gets its paste as on X11, also where the desktop refused the
// session's keyboard. Neither is owned.
class XWaylandFallbackKeyboard : public SyntheticKeyboard {
    Q_OBJECT
public:
    XWaylandFallbackKeyboard(SyntheticKeyboard& session, SyntheticKeyboard& xtest, QObject* parent = nullptr);

    Result<VirtualKeyCode> keyCodeForCharacter(QChar character) override;
    PasteChord pasteChordForFocusedWindow() override;
    std::optional<FocusedWindow> focusedWindow() override;
    Status sendPasteChord(PasteChord chord, VirtualKeyCode vKey) override;
    Status sendKey(VirtualKeyCode key) override;
    std::optional<QString> unavailableReason() override;

private:
    // XTest while an X11 window has the X focus.
    SyntheticKeyboard& current();

    SyntheticKeyboard& m_session;
    SyntheticKeyboard& m_xtest;
};
