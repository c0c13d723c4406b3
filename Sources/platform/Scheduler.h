#pragma once

#include <QObject>

#include <functional>

// Runs work later on the main thread: the waits between the steps of a delivery and the
// other short delays of a dictation. Tests replace it with a virtual clock.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Runs `work` on the main thread `delaySeconds` from now, never from within this
    // call. A destroyed `context` cancels it; without a context it always runs.
    virtual void schedule(double delaySeconds, QObject* context, std::function<void()> work) = 0;
    // The same, for a wait the user feels to the millisecond (the delivery's steps): it
    // ends on time to well under a millisecond, where schedule() may run up to one late.
    virtual void scheduleExactly(double delaySeconds, QObject* context, std::function<void()> work)
    {
        schedule(delaySeconds, context, std::move(work));
    }
};
