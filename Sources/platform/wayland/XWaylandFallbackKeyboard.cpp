/*
 * Forwards each keyboard call to one of two keyboards, asking XTest for a focused window anew
 * every time. No choice is kept, so consecutive calls follow the focus and may reach different
 * keyboards.
 */
#include "platform/wayland/XWaylandFallbackKeyboard.h"

XWaylandFallbackKeyboard::XWaylandFallbackKeyboard(SyntheticKeyboard& session, SyntheticKeyboard& xtest,
                                                   QObject* parent)
    : SyntheticKeyboard(parent), m_session(session), m_xtest(xtest)
{
}

SyntheticKeyboard& XWaylandFallbackKeyboard::current()
{
    // No window from XTest, for whatever reason, means the session's keyboard.
    if (m_xtest.focusedWindow())
        return m_xtest;
    return m_session;
}

Result<VirtualKeyCode> XWaylandFallbackKeyboard::keyCodeForCharacter(QChar character)
{
    return current().keyCodeForCharacter(character);
}

PasteChord XWaylandFallbackKeyboard::pasteChordForFocusedWindow()
{
    return current().pasteChordForFocusedWindow();
}

std::optional<FocusedWindow> XWaylandFallbackKeyboard::focusedWindow()
{
    return current().focusedWindow();
}

Status XWaylandFallbackKeyboard::sendPasteChord(PasteChord chord, VirtualKeyCode vKey)
{
    return current().sendPasteChord(chord, vKey);
}

Status XWaylandFallbackKeyboard::sendKey(VirtualKeyCode key)
{
    return current().sendKey(key);
}

// While an X11 window has the focus this is XTest's answer, whatever the state of the session's
// keyboard.
std::optional<QString> XWaylandFallbackKeyboard::unavailableReason()
{
    return current().unavailableReason();
}
