/*
 * Repeats by scheduling one shot at a time, each firing arming the next before it runs the tick.
 * The first tick therefore comes one interval after construction, and once invalidated the chain
 * ends and can't be restarted.
 */
#include "onboarding/SetupRepeatingTimer.h"

#include "platform/Scheduler.h"

SetupRepeatingTimer::SetupRepeatingTimer(Scheduler& scheduler, double intervalSeconds, std::function<void()> tick)
    : m_scheduler(scheduler), m_interval(intervalSeconds), m_tick(std::move(tick))
{
    arm();
}

std::shared_ptr<SetupRepeatingTimer> SetupRepeatingTimer::make(Scheduler& scheduler, double intervalSeconds,
                                                               std::function<void()> tick)
{
    return std::shared_ptr<SetupRepeatingTimer>(new SetupRepeatingTimer(scheduler, intervalSeconds, std::move(tick)),
                                                [](SetupRepeatingTimer* timer) {
                                                    // Clearing the flag comes first, since the object
                                                    // lives on until the event loop deletes it and a
                                                    // firing due before then must do nothing.
                                                    timer->invalidate();
                                                    timer->deleteLater();
                                                });
}

void SetupRepeatingTimer::arm()
{
    m_scheduler.schedule(m_interval, this, [this] {
        if (!m_valid)
            return;
        // The next firing is due one interval after this one, whatever the tick does.
        arm();
        if (m_tick)
            m_tick();
    });
}
