#include "platform/TimerScheduler.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <thread>

void TimerScheduler::schedule(double delaySeconds, QObject* context, std::function<void()> work)
{
    const int ms = delaySeconds > 0 ? int(std::lround(delaySeconds * 1000.0)) : 0;
    // Without a context the timer still needs an object on the main thread to fire on.
    QObject* receiver = context ? context : QCoreApplication::instance();
    if (ms < 2 || ms >= exactFinishBelowMs) {
        QTimer::singleShot(ms, Qt::PreciseTimer, receiver, std::move(work));
        return;
    }
    // The event loop sleeps in whole milliseconds, rounded up, so a timer fires up to a
    // millisecond late: a share that matters for the delivery's waits of a few tens of
    // milliseconds. Armed a millisecond early, the timer sleeps the rest itself; a loop
    // that was busy past the due time runs the work at once.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    QTimer::singleShot(ms - 1, Qt::PreciseTimer, receiver, [due, work = std::move(work)] {
        std::this_thread::sleep_until(due);
        work();
    });
}

TimerScheduler& TimerScheduler::shared()
{
    static TimerScheduler scheduler;
    return scheduler;
}
