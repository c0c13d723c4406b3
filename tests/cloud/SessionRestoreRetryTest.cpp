#include "cloud/SessionRestoreRetry.h"
#include "support/FakeNetworkReachability.h"
#include "support/FakeScheduler.h"

#include <gtest/gtest.h>

namespace {

class SessionRestoreRetryTest : public ::testing::Test {
protected:
    SessionRestoreRetryTest()
    {
        QObject::connect(&retry, &SessionRestoreRetry::due, [this] { ++dues; });
    }

    FakeNetworkReachability network;
    FakeScheduler scheduler;
    SessionRestoreRetry retry{&network, scheduler};
    int dues = 0;
};

// Each failed try waits twice as long as the one before, up to five minutes, and each
// wait ends in one try.
TEST_F(SessionRestoreRetryTest, TheWaitsGrowAndStayBounded)
{
    const QList<qint64> expected{5000, 10000, 20000, 40000, 80000, 160000, 300000, 300000};
    for (int i = 0; i < expected.size(); ++i) {
        retry.start();
        ASSERT_TRUE(retry.isWaiting());
        scheduler.advance(expected[i] - 1);
        EXPECT_EQ(dues, i) << "tried before the wait ended";
        scheduler.advance(1);
        EXPECT_EQ(dues, i + 1);
        EXPECT_FALSE(retry.isWaiting());
    }
    EXPECT_EQ(scheduler.requestedDelaysMs(), expected);
}

// The network coming ends the wait at once, once; its timer then does nothing, and the
// next wait starts the sequence again. A network going away, or news while nothing
// waits, tries nothing.
TEST_F(SessionRestoreRetryTest, TheNetworkComingTriesAtOnce)
{
    network.setOnline(true);
    EXPECT_EQ(dues, 0) << "tried while nothing waited";
    retry.start();
    retry.start(); // already waiting: one try all the same
    scheduler.advance(5000);
    ASSERT_EQ(dues, 1);

    retry.start(); // the second wait would be 10 s
    network.setOnline(false);
    EXPECT_EQ(dues, 1);
    network.setOnline(true);
    EXPECT_EQ(dues, 2);
    network.setOnline(true);
    scheduler.advance(20000);
    EXPECT_EQ(dues, 2) << "the ended wait's timer tried again";

    retry.start();
    EXPECT_EQ(scheduler.requestedDelaysMs().last(), 5000) << "the network's news did not start the waits again";
}

TEST_F(SessionRestoreRetryTest, StopEndsTheWait)
{
    retry.start();
    retry.stop();
    EXPECT_FALSE(retry.isWaiting());
    network.setOnline(true);
    scheduler.advance(600000);
    EXPECT_EQ(dues, 0);
}

// Without network news the waits alone bring the tries.
TEST(SessionRestoreRetryWithoutNetworkNews, TheWaitsAloneTry)
{
    FakeScheduler scheduler;
    SessionRestoreRetry retry(nullptr, scheduler);
    int dues = 0;
    QObject::connect(&retry, &SessionRestoreRetry::due, [&dues] { ++dues; });
    retry.start();
    scheduler.advance(5000);
    EXPECT_EQ(dues, 1);
}

} // namespace
