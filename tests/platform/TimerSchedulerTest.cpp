// The scheduler's timers against the real event loop: the delivery's waits are part of
// what the user sees (the paste 30 ms after the keys are up), so they must never end
// early, and work whose context is gone must not run.
#include "platform/TimerScheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the event loop until `done` or 5 s.
void spinUntil(const bool& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

} // namespace

using ScheduleCall = void (TimerScheduler::*)(double, QObject*, std::function<void()>);
struct Way {
    const char* name;
    ScheduleCall call;
};
const Way ways[] = {{"schedule", &TimerScheduler::schedule}, {"scheduleExactly", &TimerScheduler::scheduleExactly}};

TEST(TimerScheduler, WorkNeverRunsBeforeItsDelay)
{
    for (const Way& way : ways) {
        for (const double seconds : {0.0, 0.001, 0.002, 0.025, 0.03, 0.08}) {
            SCOPED_TRACE(testing::Message() << way.name << " " << seconds);
            QElapsedTimer clock;
            bool done = false;
            qint64 ranAfterNs = -1;
            clock.start();
            (TimerScheduler::shared().*way.call)(seconds, nullptr, [&] {
                ranAfterNs = clock.nsecsElapsed();
                done = true;
            });
            spinUntil(done);
            ASSERT_TRUE(done);
            EXPECT_GE(ranAfterNs, qint64(seconds * 1e9));
        }
    }
}

TEST(TimerScheduler, WorkOfAContextThatIsGoneDoesNotRun)
{
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        auto context = std::make_unique<QObject>();
        bool ran = false;
        (TimerScheduler::shared().*way.call)(0.03, context.get(), [&] { ran = true; });
        // Gone while the work waits. Not from a timer of its own: on a busy machine one
        // armed a moment later could come due after the work's.
        context.reset();
        bool waited = false;
        QTimer::singleShot(130, [&] { waited = true; });
        spinUntil(waited);
        EXPECT_FALSE(ran);
    }
}
