#pragma once

#include "platform/Result.h"
#include "platform/SyntheticKeyboard.h"

#include <optional>

class Clipboard;
class ClipboardRestores;

// The keys a paste sends, as the focused window and the layout ask for them.
struct PasteKeys {
    PasteChord chord = PasteChord::controlV;
    VirtualKeyCode vKey{}; // the key that types "v"
};

// Makes the window with the keyboard focus paste what is on the clipboard, with the chord
// that window understands. A terminal that pastes only PRIMARY gets the clipboard's
// contents put into PRIMARY before Shift+Insert; PRIMARY's earlier contents come back
// after the restore delay unless something was selected meanwhile, the same rule the
// clipboard's restore follows. Main thread only.
class FocusedWindowPaste {
public:
    // `clipboard` and `primarySelection` may be null (then a terminal that pastes PRIMARY
    // gets nothing); PRIMARY's restore is held by `restores`, so that a quit runs it too.
    FocusedWindowPaste(SyntheticKeyboard& keyboard, Clipboard* clipboard, Clipboard* primarySelection,
                       ClipboardRestores& restores);

    // Sends the keys. With `preserve` on, PRIMARY is saved before it is written and
    // restored `restoreDelaySeconds` later; with it off the pasted text stays in PRIMARY,
    // as it stays on the clipboard. A failure when the keys were refused, or when the
    // window pastes PRIMARY and there is nothing to put there: then no keys are sent, so
    // an older selection is never pasted in the text's place.
    Status paste(const PasteKeys& keys, bool preserve, double restoreDelaySeconds);

    // Whether the window focused `now` took the focus since the shortcut's release
    // (`atRelease`) for the keyring's prompt or a window of this process (`ownProcessID`):
    // the keys would land there, in a password field say, instead of the user's window.
    // Unknown windows (none now, no class) are not refused.
    static bool focusTakenByPrompt(const std::optional<FocusedWindow>& atRelease,
                                   const std::optional<FocusedWindow>& now, qint64 ownProcessID);

private:
    SyntheticKeyboard& m_keyboard;
    Clipboard* m_clipboard;
    Clipboard* m_primarySelection;
    ClipboardRestores& m_restores;
};
