#pragma once

#include "platform/Result.h"
#include "platform/VirtualKeyCode.h"

#include <QObject>
#include <QString>

// Key presses sent to whatever window has the keyboard focus, as if typed.
// Key codes are the model's (VirtualKeyCode); the implementation places them on the
// keyboard in use. Main thread only; each call returns once the server has the events.
class SyntheticKeyboard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The key that types the character without any modifier in the current keyboard
    // layout; the lowest code wins when several do. A failure when no key types it (or
    // the keyboard cannot be read).
    virtual Result<VirtualKeyCode> keyCodeForCharacter(QChar character) = 0;
    // Presses and releases `key` with the desktop's paste modifiers held (Ctrl on X11;
    // Ctrl+Shift when the focused window is a terminal emulator). A failure when the key
    // or a modifier has no place on the keyboard, or the server refuses the events.
    virtual Status sendPasteChord(VirtualKeyCode key) = 0;
    // Presses and releases `key` without modifiers.
    virtual Status sendKey(VirtualKeyCode key) = 0;
};
