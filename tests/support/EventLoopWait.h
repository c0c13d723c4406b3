#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

// Spins the main loop until the condition holds or the time is up; false when it never
// held. For waits on other threads or processes, where no virtual clock can stand in.
// The loop runs at least once more after the time is up, so a thread that got no CPU
// for the whole wait (a loaded machine) still handles what was already posted to it.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        const bool last = deadline.hasExpired();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (last)
            return condition();
        QThread::msleep(1);
    }
    return true;
}

// Spins the main loop for that long.
inline void spinFor(int ms)
{
    waitFor([] { return false; }, ms);
}
