#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <utility>

class Scheduler;

// A repeating timer on the scheduler's clock: `tick` runs every `intervalSeconds` on the
// main thread until invalidate() or the timer's destruction.
class SetupRepeatingTimer : public QObject {
public:
    SetupRepeatingTimer(Scheduler& scheduler, double intervalSeconds, std::function<void()> tick);
    // A timer held by its owner: dropping the last handle stops the ticks at once and frees
    // the timer on the next turn, so a tick may drop its own timer.
    static std::shared_ptr<SetupRepeatingTimer> make(Scheduler& scheduler, double intervalSeconds,
                                                     std::function<void()> tick);
    // The timer of a step's timed field, ticking once a second.
    static std::shared_ptr<SetupRepeatingTimer> everySecond(Scheduler& scheduler, std::function<void()> tick)
    {
        return make(scheduler, 1.0, std::move(tick));
    }
    void invalidate() { m_valid = false; }
    bool isValid() const { return m_valid; }

private:
    void arm();

    Scheduler& m_scheduler;
    double m_interval;
    std::function<void()> m_tick;
    bool m_valid = true;
};
