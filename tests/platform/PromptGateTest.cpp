// The gate the app's prompts wait for: a prompt asked for on another thread (the keyring's
// lives on the stores' thread) runs there, and only once every hold has ended.
#include "platform/PromptGate.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

TEST(PromptGate, APromptWaitsForTheLastHoldAndRunsOnItsOwnThread)
{
    PromptGate gate;
    QThread storeThread;
    storeThread.start();
    QObject owner;
    owner.moveToThread(&storeThread);

    std::atomic<int> shown{0};
    std::atomic<QThread*> shownOn{nullptr};
    const auto ask = [&] {
        QMetaObject::invokeMethod(
            &owner,
            [&] {
                gate.whenOpen(&owner, [&] {
                    shownOn = QThread::currentThread();
                    ++shown;
                });
            },
            Qt::BlockingQueuedConnection);
    };

    PromptGate::Hold release = gate.close();
    PromptGate::Hold delivery = release; // the paste's copy outlives the run's own hold
    ask();
    release.end();
    EXPECT_FALSE(gate.isOpen()) << "a copy of the hold still keeps it closed";
    // A round trip through the store's thread: anything posted there by now has run.
    QMetaObject::invokeMethod(
        &owner, [] {}, Qt::BlockingQueuedConnection);
    EXPECT_EQ(shown.load(), 0) << "the prompt came up while the paste was on its way";

    delivery.end();
    EXPECT_TRUE(gate.isOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.load() == 1; }, 5000)) << "the prompt never came up";
    EXPECT_EQ(shownOn.load(), &storeThread);

    // Open: asked for, it comes up at once (on its thread's next turn), and only once.
    ask();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.load() == 2; }, 5000));
    QMetaObject::invokeMethod(
        &owner, [] {}, Qt::BlockingQueuedConnection);
    EXPECT_EQ(shown.load(), 2);

    storeThread.quit();
    storeThread.wait();
}

// A hold may end after its gate is gone (a scheduled paste outlives the state).
TEST(PromptGate, AHoldMayOutliveItsGate)
{
    PromptGate::Hold hold;
    {
        PromptGate gate;
        hold = gate.close();
        EXPECT_TRUE(hold.isActive());
    }
    hold.end();
    EXPECT_FALSE(hold.isActive());
}
