/*
 * Keeps scheduled work in an unsorted list and picks the earliest due task on each step, moving
 * the virtual clock to it before running it. advance() and runAll() repeat that step up to a fixed
 * end time, so work scheduled by running work is included if it falls due in time.
 */
#include "support/FakeScheduler.h"

#include <cmath>

void FakeScheduler::schedule(double delaySeconds, QObject* context, std::function<void()> work)
{
    // Rounds to the nearest millisecond: 0.25 becomes 250 and 0.0004 becomes 0. Negative delays
    // and NaN also become 0.
    const qint64 delay = delaySeconds > 0 ? qint64(std::llround(delaySeconds * 1000.0)) : 0;
    m_requested.append(delay);
    Task task;
    task.dueMs = m_now + delay;
    task.order = m_nextOrder++;
    // A null QPointer alone can't tell "no context given" from "context destroyed"; only the
    // latter cancels the work.
    task.hasContext = context != nullptr;
    task.context = context;
    task.work = std::move(work);
    m_tasks.append(std::move(task));
}

bool FakeScheduler::runNext(qint64 untilMs)
{
    int next = -1;
    for (int i = 0; i < m_tasks.size(); ++i) {
        const Task& t = m_tasks[i];
        if (t.dueMs > untilMs)
            continue;
        if (next < 0 || t.dueMs < m_tasks[next].dueMs ||
            (t.dueMs == m_tasks[next].dueMs && t.order < m_tasks[next].order))
            next = i;
    }
    if (next < 0)
        return false;
    // Taken out before it runs, because the work may schedule more and change the list.
    Task task = m_tasks.takeAt(next);
    m_now = std::max(m_now, task.dueMs);
    if (!task.hasContext || task.context)
        task.work();
    return true;
}

void FakeScheduler::advance(qint64 ms)
{
    const qint64 until = m_now + ms;
    while (runNext(until)) {
    }
    // Covers the stretch after the last task; runAll() instead leaves the clock at the last task
    // it ran.
    m_now = until;
}

void FakeScheduler::runAll(qint64 limitMs)
{
    const qint64 until = m_now + limitMs;
    while (runNext(until)) {
    }
}
