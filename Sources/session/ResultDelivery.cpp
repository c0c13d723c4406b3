#include "session/ResultDelivery.h"

#include "app/AppState.h"
#include "platform/Clipboard.h"
#include "platform/Logging.h"
#include "platform/Platform.h"
#include "platform/Scheduler.h"
#include "platform/SyntheticKeyboard.h"
#include "session/FocusedWindowPaste.h"
#include "shortcuts/HotkeyManager.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>

namespace {

// Time between two checks of the held shortcut keys, and how many re-checks the wait
// makes before it pastes anyway.
constexpr double releasePollInterval = 0.025;
constexpr int releasePollLimit = 24;

} // namespace

const QString ResultDelivery::focusTakenStatus =
    QStringLiteral("Not pasted: a prompt took the focus. The text is on the clipboard.");

QString ResultDelivery::keysUnavailableStatus(const QString& reason)
{
    return QStringLiteral("Not pasted: %1. The text is on the clipboard.").arg(reason);
}

ResultDelivery::ResultDelivery(AppState& state, const Platform& platform, Scheduler& scheduler)
    : m_state(state), m_platform(platform), m_scheduler(scheduler),
      m_clipboardRestores(std::make_shared<ClipboardRestores>(scheduler))
{
}

void ResultDelivery::deliverTranscript(const QString& text, bool pressEnter)
{
    if (!text.isEmpty()) {
        const std::optional<PendingClipboardRestore> pending = writeTranscriptToPasteboard(text);
        std::shared_ptr<ClipboardRestores> restores = m_clipboardRestores;
        Clipboard* clipboard = m_platform.clipboard;
        QPointer<AppState> self(&m_state);
        pasteAtCursorWhenShortcutReleased([self, pressEnter, pending, restores, clipboard](bool pasted) {
            if (!pasted) {
                if (pending)
                    restores->drop(*pending);
                return;
            }
            auto restore = [self, pending, restores, clipboard] {
                if (self)
                    self->delivery().restoreClipboardIfNeeded(pending);
                else if (pending && clipboard)
                    restores->restoreAfter(*clipboard, *pending, ResultDelivery::clipboardRestoreDelay);
            };
            if (pressEnter && self)
                self->delivery().pressEnterAfterPaste(restore);
            else
                restore();
        });
        return;
    }
    if (pressEnter)
        pressEnterWhenShortcutReleased();
}

std::optional<PendingClipboardRestore> ResultDelivery::writeTranscriptToPasteboard(const QString& text)
{
    Clipboard* clipboard = m_platform.clipboard;
    if (!clipboard) {
        qCWarning(lcRecording, "No clipboard to deliver the transcript through");
        return std::nullopt;
    }
    std::optional<PreservedPasteboardSnapshot> snapshot;
    if (m_state.preserveClipboard()) {
        snapshot = PreservedPasteboardSnapshot(*clipboard);
        const QString lost = snapshot->notKeptDescription();
        if (!lost.isEmpty()) {
            // The user learns now, not when the clipboard is found wanting later.
            const QString status = QStringLiteral("Pasted at cursor! Not kept on the clipboard: %1").arg(lost);
            qCWarning(lcRecording, "Clipboard not fully kept: %s", qUtf8Printable(lost));
            m_state.setStatusText(status);
            m_state.scheduleReadyStatusReset(5.0, QSet<QString>{status});
        }
    }
    clipboard->writeText(pasteboardTextForTranscript(text));
    if (!snapshot)
        return std::nullopt;
    // Held from the write on: a quit before the paste, or within the restore delay after
    // it, still puts the earlier contents back.
    return m_clipboardRestores->hold(*clipboard, PendingClipboardRestore{*snapshot, clipboard->changeCount()});
}

void ResultDelivery::beginDelivery()
{
    m_focusAtRelease = m_platform.keyboard ? m_platform.keyboard->focusedWindow() : std::nullopt;
    if (m_platform.promptGate)
        m_promptHold = m_platform.promptGate->close();
}

void ResultDelivery::endDelivery()
{
    m_promptHold.end();
}

void ResultDelivery::pasteAtCursorWhenShortcutReleased(std::function<void(bool pasted)> completion)
{
    QPointer<AppState> self(&m_state);
    // The focused window's chord and the layout's "v" are asked for as the last wait
    // begins: their round trips to the server then fall inside the wait, and the keys go
    // out the moment it ends.
    const auto keys = std::make_shared<std::optional<PasteKeys>>();
    performAfterShortcutReleased(
        0,
        [self, keys, completion = std::move(completion)] {
            const bool pasted = !self || self->delivery().pasteAtCursor(keys->value_or(PasteKeys{}));
            if (completion)
                completion(pasted);
        },
        [self, keys] {
            if (self)
                *keys = self->delivery().pasteKeysForFocusedWindow();
        });
}

void ResultDelivery::pressEnterWhenShortcutReleased(std::function<void()> completion)
{
    QPointer<AppState> self(&m_state);
    performAfterShortcutReleased(0, [self, completion = std::move(completion)] {
        if (self)
            self->delivery().pressEnter();
        if (completion)
            completion();
    });
}

void ResultDelivery::performAfterShortcutReleased(int attempt, std::function<void()> action,
                                                  std::function<void()> waitBegun)
{
    if (m_state.shortcutMonitoring().hotkeyManager().hasPressedShortcutInputs() && attempt < releasePollLimit) {
        // The retry belongs to the state object: it ends with it, and the action with it.
        m_scheduler.scheduleExactly(
            releasePollInterval, &m_state,
            [this, attempt, action = std::move(action), waitBegun = std::move(waitBegun)]() mutable {
                performAfterShortcutReleased(attempt + 1, std::move(action), std::move(waitBegun));
            });
        return;
    }
    m_scheduler.scheduleExactly(pasteAfterShortcutReleaseDelay, nullptr, std::move(action));
    if (waitBegun)
        waitBegun();
}

std::optional<VirtualKeyCode> ResultDelivery::keyCodeForCharacter(const QString& character)
{
    if (character.isEmpty() || !m_platform.keyboard)
        return std::nullopt;
    const Result<VirtualKeyCode> key = m_platform.keyboard->keyCodeForCharacter(character.toLower().at(0));
    if (!key) {
        qCInfo(lcRecording, "No key for the character in the current layout: %s", qUtf8Printable(key.error()));
        return std::nullopt;
    }
    return key.value();
}

std::optional<PasteKeys> ResultDelivery::pasteKeysForFocusedWindow()
{
    if (!m_platform.keyboard)
        return std::nullopt;
    const VirtualKeyCode key = keyCodeForCharacter(QStringLiteral("v")).value_or(VirtualKey::v);
    return PasteKeys{m_platform.keyboard->pasteChordForFocusedWindow(), key};
}

void ResultDelivery::pasteAtCursor()
{
    // Without a keyboard there are no keys, and the paste below says so.
    pasteAtCursor(pasteKeysForFocusedWindow().value_or(PasteKeys{}));
}

bool ResultDelivery::pasteAtCursor(const PasteKeys& keys)
{
    if (!m_platform.keyboard) {
        qCWarning(lcRecording, "No synthetic keyboard; the transcript stays on the clipboard");
        return true;
    }
    // A keyboard the desktop did not allow (or that went away) gets no keys; the text
    // stays for the user to paste.
    if (const std::optional<QString> reason = m_platform.keyboard->unavailableReason()) {
        qCWarning(lcRecording, "Paste not sent: %s; the text stays on the clipboard", qUtf8Printable(*reason));
        const QString status = keysUnavailableStatus(*reason);
        m_state.setStatusText(status);
        m_state.scheduleReadyStatusReset(5.0, QSet<QString>{status});
        return false;
    }
    // Asked again right before the keys: a prompt that came up since the release would
    // take them (a password field), and its own window says so.
    const std::optional<FocusedWindow> now = m_platform.keyboard->focusedWindow();
    if (FocusedWindowPaste::focusTakenByPrompt(m_focusAtRelease, now, QCoreApplication::applicationPid())) {
        qCWarning(lcRecording,
                  "Paste not sent: the focus moved to %s (%s) since the release; the text stays on the clipboard",
                  qUtf8Printable(now->className), qUtf8Printable(now->instanceName));
        m_state.setStatusText(focusTakenStatus);
        m_state.scheduleReadyStatusReset(5.0, QSet<QString>{focusTakenStatus});
        return false;
    }
    // A terminal that pastes only PRIMARY gets the text there too, put back as the
    // clipboard is, a restore delay after the paste.
    FocusedWindowPaste paste(*m_platform.keyboard, m_platform.clipboard, m_platform.primarySelection,
                             *m_clipboardRestores);
    qCDebug(lcRecording, "Sending the paste chord");
    const Status sent = paste.paste(keys, m_state.preserveClipboard(), clipboardRestoreDelay);
    qCDebug(lcRecording, "Paste chord sent");
    if (!sent)
        qCWarning(lcRecording, "Paste keystroke not sent: %s", qUtf8Printable(sent.error()));
    return true;
}

void ResultDelivery::pressEnter()
{
    if (!m_platform.keyboard) {
        qCWarning(lcRecording, "No synthetic keyboard; Return not pressed");
        return;
    }
    if (const std::optional<QString> reason = m_platform.keyboard->unavailableReason()) {
        qCWarning(lcRecording, "Return not pressed: %s", qUtf8Printable(*reason));
        return;
    }
    const Status sent = m_platform.keyboard->sendKey(VirtualKey::returnKey);
    if (!sent)
        qCWarning(lcRecording, "Return keystroke not sent: %s", qUtf8Printable(sent.error()));
}

void ResultDelivery::pressEnterAfterPaste(std::function<void()> completion)
{
    QPointer<AppState> self(&m_state);
    m_scheduler.scheduleExactly(pressEnterAfterPasteDelay, nullptr, [self, completion = std::move(completion)] {
        if (self)
            self->delivery().pressEnter();
        if (completion)
            completion();
    });
}

void ResultDelivery::restoreClipboardIfNeeded(const std::optional<PendingClipboardRestore>& pending)
{
    if (!pending || !m_platform.clipboard)
        return;
    m_clipboardRestores->restoreAfter(*m_platform.clipboard, *pending, clipboardRestoreDelay);
}

void ResultDelivery::restoreClipboardsBeforeQuit()
{
    m_clipboardRestores->restoreNow();
}
