#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

// Spins the main loop until the condition holds or the time is up; false when it never
// held. For waits on other threads or processes, where no virtual clock can stand in.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Spins the main loop for that long.
inline void spinFor(int ms)
{
    waitFor([] { return false; }, ms);
}
