#include "platform/TimerScheduler.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

void TimerScheduler::schedule(double delaySeconds, QObject* context, std::function<void()> work)
{
    const int ms = delaySeconds > 0 ? int(std::lround(delaySeconds * 1000.0)) : 0;
    // Without a context the timer still needs an object on the main thread to fire on.
    QObject* receiver = context ? context : QCoreApplication::instance();
    QTimer::singleShot(ms, Qt::PreciseTimer, receiver, std::move(work));
}

TimerScheduler& TimerScheduler::shared()
{
    static TimerScheduler scheduler;
    return scheduler;
}
