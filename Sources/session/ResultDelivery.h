#pragma once

#include "platform/PromptGate.h"
#include "platform/SyntheticKeyboard.h"
#include "platform/VirtualKeyCode.h"
#include "session/ClipboardRestores.h"
#include "session/PreservedPasteboard.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class Scheduler;
struct PasteKeys;
struct Platform;

// Delivery of a finished run's text: the clipboard, the paste chord, Return and the
// clipboard's restore. Held by AppState, whose preferences, status line and shortcut keys
// it follows. Main thread; every wait is a scheduled callback, so each call returns at
// once, and a destroyed state object ends every wait.
class ResultDelivery {
public:
    static constexpr double pasteAfterShortcutReleaseDelay = 0.03;
    static constexpr double pressEnterAfterPasteDelay = 0.08;
    static constexpr double clipboardRestoreDelay = 1.0;
    // The longest the views wait for a delivery: beyond the wait for released keys, the
    // paste and a Return (0.71 s).
    static constexpr double deliveryViewHoldLimit = 1.5;

    // The platform services and the scheduler must outlive the object.
    ResultDelivery(AppState& state, const Platform& platform, Scheduler& scheduler);

    // The whole delivery of a final text: a non-empty text is written to the clipboard
    // (saved first when preserveClipboard is on), pasted once the shortcut keys are up,
    // followed by Return when asked, and the saved clipboard comes back a second later
    // unless something else was copied meanwhile; an empty text with pressEnter presses
    // only Return; an empty text without it delivers nothing.
    void deliverTranscript(const QString& text, bool pressEnter);
    // Saves the clipboard (when preserveClipboard is on) and writes the text as plain
    // text, with a space after a final ".", "!" or "?". The restore to hand to
    // restoreClipboardIfNeeded(); present exactly when a snapshot was taken.
    std::optional<PendingClipboardRestore> writeTranscriptToPasteboard(const QString& text);
    // The status when a paste is not sent because a prompt took the focus.
    static const QString focusTakenStatus;
    // The status when a paste is not sent because the keyboard cannot type now
    // (SyntheticKeyboard::unavailableReason).
    static QString keysUnavailableStatus(const QString& reason);

    // The dictation's shortcut went up: its text is for the window focused now. Notes
    // that window, and keeps the app's prompts back (Platform::promptGate) until
    // endDelivery().
    void beginDelivery();
    // The run is over, its text delivered or not: prompts may come up again.
    void endDelivery();
    // A copy of the prompts' hold, for a delivery that goes on after the run's end (the
    // paste and Return); inactive when none is held.
    PromptGate::Hold promptHold() const { return m_promptHold; }

    // Waits for the shortcut keys to be released, pastes, then runs the completion with
    // whether the keys were sent (not when a prompt took the focus meanwhile).
    void pasteAtCursorWhenShortcutReleased(std::function<void(bool pasted)> completion = {});
    // Waits for the shortcut keys to be released, presses Return, then runs the completion.
    void pressEnterWhenShortcutReleased(std::function<void()> completion = {});
    // Checks the held shortcut keys now and up to 24 more times 25 ms apart, then runs
    // the action pasteAfterShortcutReleaseDelay after the last check (never at once).
    // `waitBegun` runs as that last wait begins, its time counted in the wait. A
    // destroyed state object ends the wait and neither runs.
    void performAfterShortcutReleased(int attempt, std::function<void()> action, std::function<void()> waitBegun = {});
    // The paste chord of the focused window with the key that types "v" (the model's 9
    // when none does); a terminal that pastes only PRIMARY gets the clipboard put there.
    void pasteAtCursor();
    // The same with the chord and key asked for earlier, so the paste sends at once.
    // Sends nothing when the focus moved since the release to the keyring's prompt or a
    // window of the app, or the keyboard cannot type now (the desktop did not allow it,
    // or it went away): the text stays on the clipboard, and the status says so; false
    // then.
    bool pasteAtCursor(const PasteKeys& keys);
    // What pasteAtCursor() would send now; none without a synthetic keyboard.
    std::optional<PasteKeys> pasteKeysForFocusedWindow();
    // The key that types the string's first character, lower-cased, without modifiers
    // in the current layout; none for an empty string or when no key types it.
    std::optional<VirtualKeyCode> keyCodeForCharacter(const QString& character);
    // Return, pressed and released at once.
    void pressEnter();
    // Return after pressEnterAfterPasteDelay, then the completion.
    void pressEnterAfterPaste(std::function<void()> completion = {});
    // After clipboardRestoreDelay puts the snapshot back if the clipboard's change count
    // is still the one delivery left; otherwise drops it. Nothing pending: nothing.
    void restoreClipboardIfNeeded(const std::optional<PendingClipboardRestore>& pending);
    // Forgets a restore held for a paste that was not sent: the transcript stays.
    void dropClipboardRestore(const PendingClipboardRestore& pending) { m_clipboardRestores->drop(pending); }
    // Every restore still waiting, of the clipboard and of PRIMARY (its delay after the
    // paste not over, or the paste not sent yet), done now under the same rule. The quit
    // runs it: the timers die with the event loop.
    void restoreClipboardsBeforeQuit();

private:
    AppState& m_state;
    const Platform& m_platform;
    Scheduler& m_scheduler;
    // The clipboard restores under way; their scheduled checks share it.
    const std::shared_ptr<ClipboardRestores> m_clipboardRestores;
    // The window focused at the latest release, and the prompts held back since.
    std::optional<FocusedWindow> m_focusAtRelease;
    PromptGate::Hold m_promptHold;
};
