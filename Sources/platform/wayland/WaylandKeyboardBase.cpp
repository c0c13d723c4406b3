/*
 * Turns paste chords and single keys into key sequences through the keymap and passes them to the
 * subclass's sendChord(). The keymap is used without a null check, so a subclass must supply one.
 */
#include "platform/wayland/WaylandKeyboardBase.h"

#include <utility>

const QString WaylandKeyboardBase::connectionGone = QStringLiteral("the desktop's keyboard for the app is gone");

WaylandKeyboardBase::WaylandKeyboardBase(std::unique_ptr<WaylandKeyboardKeymap> keymap, FocusSource focus,
                                         QObject* parent)
    : SyntheticKeyboard(parent), m_keymap(std::move(keymap)), m_focus(std::move(focus))
{
}

Result<VirtualKeyCode> WaylandKeyboardBase::keyCodeForCharacter(QChar character)
{
    return m_keymap->keyCodeForCharacter(character);
}

PasteChord WaylandKeyboardBase::pasteChordForFocusedWindow()
{
    const std::optional<FocusedWindow> focused = focusedWindow();
    // With no known focused window, Ctrl+V is the choice.
    if (!focused)
        return PasteChord::controlV;
    return pasteChordForWindowClass(focused->instanceName, focused->className);
}

std::optional<FocusedWindow> WaylandKeyboardBase::focusedWindow()
{
    // An empty focus source is allowed and means that no window is known.
    return m_focus ? m_focus() : std::nullopt;
}

Status WaylandKeyboardBase::sendPasteChord(PasteChord chord, VirtualKeyCode vKey)
{
    // A chord the keymap cannot form returns its error here, before any key is sent.
    const Result<WaylandKeyboardKeymap::Chord> keys = m_keymap->pasteChord(chord, vKey);
    if (!keys)
        return Status::failure(keys.error());
    return sendChord(keys.value());
}

Status WaylandKeyboardBase::sendKey(VirtualKeyCode key)
{
    const Result<WaylandKeyboardKeymap::Chord> keys = m_keymap->plainKey(key);
    if (!keys)
        return Status::failure(keys.error());
    return sendChord(keys.value());
}
