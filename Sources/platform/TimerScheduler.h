#pragma once

#include "platform/Scheduler.h"

// The scheduler on Qt's precise timers (millisecond resolution).
class TimerScheduler final : public Scheduler {
public:
    void schedule(double delaySeconds, QObject* context, std::function<void()> work) override;
    static TimerScheduler& shared();
};
