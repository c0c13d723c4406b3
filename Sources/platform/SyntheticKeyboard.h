#pragma once

#include "platform/Result.h"
#include "platform/VirtualKeyCode.h"

#include <QObject>
#include <QString>

// The chord that makes a program paste, by what the program understands in its default
// configuration.
enum class PasteChord {
    controlV,      // most programs: CLIPBOARD
    controlShiftV, // terminal emulators, where Ctrl+V reaches the program inside: CLIPBOARD
    // Terminals with no key for CLIPBOARD (xterm, the rxvt family): Shift+Insert pastes
    // PRIMARY, so what is to be pasted must be put there first.
    shiftInsert,
};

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
    // The chord that pastes in the window that has the keyboard focus now; controlV when
    // the window is not one we know (or there is none). Asks the server, briefly.
    virtual PasteChord pasteChordForFocusedWindow() = 0;
    // Presses and releases the chord; `vKey` is the key that types "v", for the chords
    // that use it. A failure when a key of the chord has no place on the keyboard, or the
    // server refuses the events.
    virtual Status sendPasteChord(PasteChord chord, VirtualKeyCode vKey) = 0;
    // Presses and releases `key` without modifiers.
    virtual Status sendKey(VirtualKeyCode key) = 0;
};
