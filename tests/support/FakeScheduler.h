#pragma once

#include "platform/Scheduler.h"

#include <QList>
#include <QPointer>

// A virtual clock in whole milliseconds: scheduled work runs only when the test advances
// the clock, in time order (work due at the same moment in the order it was scheduled),
// with the clock set to the moment each piece of work was due.
class FakeScheduler : public Scheduler {
public:
    void schedule(double delaySeconds, QObject* context, std::function<void()> work) override;

    // Moves the clock forward by `ms`, running what falls due on the way.
    void advance(qint64 ms);
    // Runs everything scheduled, also what the work schedules, until nothing is left or
    // the clock has moved `limitMs`.
    void runAll(qint64 limitMs = 600000);

    qint64 nowMs() const { return m_now; }
    int pendingCount() const { return int(m_tasks.size()); }
    // Every delay asked for, in milliseconds, in the order asked.
    const QList<qint64>& requestedDelaysMs() const { return m_requested; }

private:
    struct Task {
        qint64 dueMs = 0;
        quint64 order = 0;
        bool hasContext = false;
        QPointer<QObject> context;
        std::function<void()> work;
    };
    bool runNext(qint64 untilMs);

    qint64 m_now = 0;
    quint64 m_nextOrder = 0;
    QList<Task> m_tasks;
    QList<qint64> m_requested;
};
