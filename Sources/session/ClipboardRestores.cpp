/*
 * Tracks saved clipboard contents by a hold number until their restore check runs, is dropped or
 * is brought forward by the quit. The list m_held decides who runs a check: whoever takes the
 * entry out runs it, so the scheduled check and restoreNow() cannot both do so.
 */
#include "session/ClipboardRestores.h"

#include "platform/Clipboard.h"
#include "platform/Logging.h"
#include "platform/Scheduler.h"

#include <algorithm>

ClipboardRestores::ClipboardRestores(Scheduler& scheduler) : m_scheduler(scheduler) {}

PendingClipboardRestore ClipboardRestores::hold(Clipboard& clipboard, PendingClipboardRestore pending)
{
    // Numbers start at 1, which leaves 0 to mean not held yet in restoreAfter().
    pending.hold = m_nextHold++;
    m_held.append({pending.hold, &clipboard, pending});
    return pending;
}

void ClipboardRestores::restoreAfter(Clipboard& clipboard, const PendingClipboardRestore& pending, double delaySeconds)
{
    quint64 held = pending.hold;
    if (held == 0)
        held = hold(clipboard, pending).hold;
    else if (std::none_of(m_held.begin(), m_held.end(), [held](const Held& h) { return h.hold == held; }))
        return; // the quit put it back already
    // shared_from_this() needs the object to be owned by a shared_ptr already; otherwise it
    // throws.
    m_scheduler.schedule(delaySeconds, nullptr, [self = shared_from_this(), held] { self->runCheck(held); });
}

void ClipboardRestores::drop(const PendingClipboardRestore& pending)
{
    m_held.removeIf([held = pending.hold](const Held& h) { return h.hold == held; });
}

int ClipboardRestores::restoreNow()
{
    // The list is emptied before the first restore, so a check that fires later finds no entry and
    // does nothing.
    const QList<Held> held = std::exchange(m_held, {});
    if (!held.isEmpty())
        qCInfo(lcRecording, "Quitting: %lld clipboard restores still waiting are done now", qlonglong(held.size()));
    for (const Held& h : held)
        if (h.clipboard)
            restoreIfUnchanged(*h.clipboard, h.pending);
    return int(held.size());
}

void ClipboardRestores::runCheck(quint64 hold)
{
    const auto it = std::find_if(m_held.begin(), m_held.end(), [hold](const Held& h) { return h.hold == hold; });
    if (it == m_held.end())
        return;
    // Copied before the erase, which invalidates the iterator.
    const Held held = *it;
    m_held.erase(it);
    if (held.clipboard)
        restoreIfUnchanged(*held.clipboard, held.pending);
}
