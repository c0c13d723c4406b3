/*
 * Polls a set of clipboards from the scheduler until no prepared read is under way or the polls
 * run out, then calls the continuation once. The state of a wait lives in a shared block owned by
 * the scheduled poll, and each poll hands it on to the next. It therefore does not depend on the
 * ClipboardReadWait that started it, only on the scheduler and the context.
 */
#include "session/ClipboardReadWait.h"

#include "platform/Clipboard.h"
#include "platform/Scheduler.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace {

// One wait, held only by its next poll.
struct Wait {
    // The clipboards may go before the wait ends: each is followed only while it lives.
    QList<QPointer<Clipboard>> clipboards;
    Scheduler* scheduler = nullptr;
    std::function<void()> then;
    int pollsLeft = 0;
};

void pollAgain(const std::shared_ptr<Wait>& wait, QObject* context)
{
    wait->scheduler->scheduleExactly(ClipboardReadWait::pollIntervalSeconds, context, [wait, context] {
        const bool waiting = std::any_of(wait->clipboards.begin(), wait->clipboards.end(),
                                         [](const QPointer<Clipboard>& c) { return c && c->preparedReadUnderWay(); });
        // Running out of polls also runs `then`, even with a read still going. The count drops
        // only while something is waiting.
        if (!waiting || --wait->pollsLeft <= 0) {
            wait->then();
            return;
        }
        pollAgain(wait, context);
    });
}

} // namespace

ClipboardReadWait::ClipboardReadWait(Scheduler& scheduler, QList<Clipboard*> clipboards)
    : m_scheduler(scheduler), m_clipboards(std::move(clipboards))
{
}

bool ClipboardReadWait::underWay() const
{
    for (const Clipboard* clipboard : m_clipboards) {
        if (clipboard && clipboard->preparedReadUnderWay())
            return true;
    }
    return false;
}

void ClipboardReadWait::whenDone(QObject* context, std::function<void()> then, double limitSeconds) const
{
    if (!underWay()) {
        then();
        return;
    }
    auto wait = std::make_shared<Wait>();
    // The raw pointers become weak ones here, so a clipboard destroyed during the wait counts as
    // finished.
    for (Clipboard* clipboard : m_clipboards)
        wait->clipboards.append(clipboard);
    wait->scheduler = &m_scheduler;
    wait->then = std::move(then);
    // The default 11.0 s at 0.01 s gives 1100 polls; a limit of 0.005 s would give 0 and is raised
    // to one.
    wait->pollsLeft = std::max(1, int(limitSeconds / pollIntervalSeconds));
    pollAgain(wait, context);
}
