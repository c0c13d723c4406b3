#pragma once

#include "platform/Result.h"
#include "platform/VirtualKeyCode.h"

#include <QObject>
#include <QString>

#include <optional>

// The chord that makes a program paste, by what the program understands in its default
// configuration.
enum class PasteChord {
    controlV,      // most programs: CLIPBOARD
    controlShiftV, // terminal emulators, where Ctrl+V reaches the program inside: CLIPBOARD
    // Terminals with no key for CLIPBOARD (xterm, the rxvt family): Shift+Insert pastes
    // PRIMARY, so what is to be pasted must be put there first.
    shiftInsert,
    // Programs whose Ctrl+V does something else and whose Shift+Insert pastes CLIPBOARD
    // (Emacs, where Ctrl+V scrolls).
    shiftInsertClipboard,
};

// The window that has the keyboard focus and who owns it, as far as the window says.
struct FocusedWindow {
    quint32 window = 0;   // the window carrying the class (a top-level client); 0: none
    QString instanceName; // WM_CLASS; a Wayland window's app id in both
    QString className;
    qint64 processID = 0; // _NET_WM_PID; 0: not said
    bool operator==(const FocusedWindow&) const = default;
};

// The chord that pastes in a window of this WM_CLASS, or of this Wayland app id (given as
// both names); the class name decides before the instance name, which users rename more
// often: Ctrl+Shift+V in the terminal emulators that paste CLIPBOARD on it, Shift+Insert
// in those that have no key for CLIPBOARD and in Emacs, Ctrl+V everywhere else.
PasteChord pasteChordForWindowClass(const QString& instanceName, const QString& className);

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
    // The window with the keyboard focus now; none when no window has it (or the server
    // does not answer in time). Asks the server, briefly.
    virtual std::optional<FocusedWindow> focusedWindow() = 0;
    // Presses and releases the chord; `vKey` is the key that types "v", for the chords
    // that use it. A failure when a key of the chord has no place on the keyboard, or the
    // server refuses the events.
    virtual Status sendPasteChord(PasteChord chord, VirtualKeyCode vKey) = 0;
    // Presses and releases `key` without modifiers.
    virtual Status sendKey(VirtualKeyCode key) = 0;
    // Why no keys can be sent now, in words for the user's status line ("the desktop did
    // not allow the app to type"); none while they can be. A keyboard the desktop has to
    // allow, or one that can go away, says so before any key is tried.
    virtual std::optional<QString> unavailableReason() { return std::nullopt; }
};
