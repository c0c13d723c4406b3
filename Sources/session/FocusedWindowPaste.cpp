/*
 * Sends the paste chord to the focused window, first copying the clipboard into PRIMARY when the
 * chord is Shift+Insert. That path runs in a fixed order: read the clipboard, save PRIMARY if
 * asked, write it, note its change count, send the keys, and schedule the restore. A separate test
 * tells the caller whether the focus has moved to a window that should not receive the keys.
 */
#include "session/FocusedWindowPaste.h"

#include "platform/Clipboard.h"
#include "session/ClipboardRestores.h"
#include "session/PreservedPasteboard.h"

#include <QSet>

#include <optional>

FocusedWindowPaste::FocusedWindowPaste(SyntheticKeyboard& keyboard, Clipboard* clipboard, Clipboard* primarySelection,
                                       ClipboardRestores& restores)
    : m_keyboard(keyboard), m_clipboard(clipboard), m_primarySelection(primarySelection), m_restores(restores)
{
}

Status FocusedWindowPaste::paste(const PasteKeys& keys, bool preserve, double restoreDelaySeconds)
{
    if (keys.chord != PasteChord::shiftInsert)
        return m_keyboard.sendPasteChord(keys.chord, keys.vKey);

    if (!m_primarySelection || !m_clipboard)
        return Status::failure(QStringLiteral("The focused terminal pastes only PRIMARY, which cannot be written"));
    // What Ctrl+V would paste elsewhere: the clipboard as it is now (normally our own
    // transcript, read without asking another client).
    const QList<Clipboard::Item> contents = m_clipboard->items();
    if (contents.isEmpty() || contents.first().isEmpty())
        return Status::failure(QStringLiteral("The clipboard is empty; nothing to paste into PRIMARY"));

    // The snapshot has to be taken before writeItems() replaces what it is meant to keep.
    std::optional<PreservedPasteboardSnapshot> saved;
    if (preserve)
        saved = PreservedPasteboardSnapshot(*m_primarySelection);
    m_primarySelection->writeItems(contents);
    // Read straight after our own write, so the restore check can tell this content from a later
    // selection.
    const qint64 written = m_primarySelection->changeCount();

    const Status sent = m_keyboard.sendPasteChord(keys.chord, keys.vKey);
    // Restored even when the keys were refused, as the clipboard is.
    if (saved)
        m_restores.restoreAfter(*m_primarySelection, PendingClipboardRestore{*saved, written}, restoreDelaySeconds);
    return sent;
}

bool FocusedWindowPaste::focusTakenByPrompt(const std::optional<FocusedWindow>& atRelease,
                                            const std::optional<FocusedWindow>& now, qint64 ownProcessID)
{
    // An unchanged window is accepted before the process and class tests, so a paste into a window
    // of this process is allowed if it already had the focus at release. With no window known at
    // release, the later tests still apply.
    if (!now || now->window == 0 || (atRelease && atRelease->window == now->window))
        return false;
    // A process ID of 0 or less switches this test off, so it cannot match a window whose own ID
    // is unknown.
    if (ownProcessID > 0 && now->processID == ownProcessID)
        return true;
    // The prompters of the Secret Service providers, by WM_CLASS, lower-cased.
    static const QSet<QString> keyringPrompters = {
        QStringLiteral("gcr-prompter"),
        QStringLiteral("gnome-keyring-prompt"),
        QStringLiteral("gnome-keyring-daemon"),
        QStringLiteral("ksecretd"),
        QStringLiteral("kwalletd"),
        QStringLiteral("kwalletd5"),
        QStringLiteral("kwalletd6"),
        QStringLiteral("keepassxc"),
    };
    return keyringPrompters.contains(now->className.toLower()) ||
           keyringPrompters.contains(now->instanceName.toLower());
}
