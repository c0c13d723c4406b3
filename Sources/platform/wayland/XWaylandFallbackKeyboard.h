#pragma once

#include "platform/SyntheticKeyboard.h"

// The session's own keyboard, and XTest for the windows of XWayland while the session's
// one cannot type (the desktop refused it or it went away): XTest's keys reach every X11
// client without asking, so an XWayland window with the focus still gets its paste. A
// native Wayland window gets what the session's keyboard says. Neither is owned.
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
    // XTest while the session's keyboard cannot type and an X11 window has the X focus.
    SyntheticKeyboard& current();

    SyntheticKeyboard& m_session;
    SyntheticKeyboard& m_xtest;
};
