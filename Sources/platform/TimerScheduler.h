#pragma once

#include "platform/Scheduler.h"

// The scheduler on Qt's precise timers, which end within the event loop's millisecond;
// scheduleExactly() finishes the last millisecond itself.
class TimerScheduler final : public Scheduler {
public:
    void schedule(double delaySeconds, QObject* context, std::function<void()> work) override;
    void scheduleExactly(double delaySeconds, QObject* context, std::function<void()> work) override;
    static TimerScheduler& shared();
};
