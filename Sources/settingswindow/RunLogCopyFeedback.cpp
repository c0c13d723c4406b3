/*
 * Writes text to the clipboard and holds a copied flag, which a scheduled callback clears; a token
 * object ties that callback to the latest copy.
 */
#include "settingswindow/RunLogCopyFeedback.h"

#include "platform/Clipboard.h"
#include "platform/Scheduler.h"

RunLogCopyFeedback::RunLogCopyFeedback(Clipboard* clipboard, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_clipboard(clipboard), m_scheduler(scheduler)
{
}

void RunLogCopyFeedback::copy(const QString& text)
{
    if (text.isEmpty() || !m_clipboard)
        return;
    // One plain-text item replaces whatever the clipboard held.
    m_clipboard->writeText(text);
    const bool wasCopied = m_copied;
    m_copied = true;
    delete m_resetToken.data();
    auto* token = new QObject(this);
    m_resetToken = token;
    m_scheduler.schedule(resetDelay, token, [this, token] {
        m_copied = false;
        m_resetToken.clear();
        token->deleteLater();
        Q_EMIT changed();
    });
    // A repeat within the delay only restarts the wait; the control already shows as copied.
    if (!wasCopied)
        Q_EMIT changed();
}
