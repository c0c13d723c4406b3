#include "support/EventLoopWait.h"
#include "support/Heartbeat.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

// What the main thread does for a while under the heartbeat.
struct MainThreadCase {
    const char* name;
    std::function<void()> occupy;
    bool loopAnswered;
};

void spinTheCpu(int ms)
{
    QElapsedTimer clock;
    clock.start();
    volatile unsigned sink = 0;
    while (clock.elapsed() < ms)
        sink = sink + 1;
}

class HeartbeatJudges : public ::testing::TestWithParam<MainThreadCase> {};

} // namespace

// The heartbeat must tell a main thread that sat in a blocking wait from one that kept its
// loop going or was busy with work of its own, whatever else the machine runs.
TEST_P(HeartbeatJudges, AWaitThatHeldUpTheLoopAndNothingElse)
{
    Heartbeat heartbeat;
    GetParam().occupy();
    EXPECT_EQ(heartbeat.ticks() >= heartbeat.expectedAtLeast(), GetParam().loopAnswered) << heartbeat.describe();
}

INSTANTIATE_TEST_SUITE_P(MainThread, HeartbeatJudges,
                         ::testing::Values(MainThreadCase{"blockedInAWait", [] { QThread::msleep(400); }, false},
                                           MainThreadCase{"runningItsLoop", [] { spinFor(400); }, true},
                                           MainThreadCase{"busyWithWork", [] { spinTheCpu(400); }, true},
                                           MainThreadCase{"workThenAWait",
                                                          [] {
                                                              spinTheCpu(200);
                                                              QThread::msleep(400);
                                                          },
                                                          false}),
                         [](const auto& info) { return std::string(info.param.name); });
