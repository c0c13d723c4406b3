#include "platform/TimerScheduler.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

int milliseconds(double delaySeconds)
{
    return delaySeconds > 0 ? int(std::lround(delaySeconds * 1000.0)) : 0;
}

// Without a context the timer still needs an object on the main thread to fire on.
QObject* receiverFor(QObject* context)
{
    return context ? context : QCoreApplication::instance();
}

} // namespace

void TimerScheduler::schedule(double delaySeconds, QObject* context, std::function<void()> work)
{
    QTimer::singleShot(milliseconds(delaySeconds), Qt::PreciseTimer, receiverFor(context), std::move(work));
}

void TimerScheduler::scheduleExactly(double delaySeconds, QObject* context, std::function<void()> work)
{
    const int ms = milliseconds(delaySeconds);
    if (ms < 2) {
        schedule(delaySeconds, context, std::move(work));
        return;
    }
    // The event loop sleeps in whole milliseconds, rounded up, so a timer fires up to a
    // millisecond late. Armed a millisecond early, the timer sleeps the rest itself; a
    // loop that was busy past the due time runs the work at once.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    QTimer::singleShot(ms - 1, Qt::PreciseTimer, receiverFor(context), [due, work = std::move(work)] {
        std::this_thread::sleep_until(due);
        work();
    });
}

TimerScheduler& TimerScheduler::shared()
{
    static TimerScheduler scheduler;
    return scheduler;
}
