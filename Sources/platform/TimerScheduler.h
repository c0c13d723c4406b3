#pragma once

#include "platform/Scheduler.h"

// The scheduler on Qt's precise timers. Delays under exactFinishBelowMs end on time to
// well under a millisecond; longer ones within the event loop's millisecond.
class TimerScheduler final : public Scheduler {
public:
    static constexpr int exactFinishBelowMs = 1000;

    void schedule(double delaySeconds, QObject* context, std::function<void()> work) override;
    static TimerScheduler& shared();
};
