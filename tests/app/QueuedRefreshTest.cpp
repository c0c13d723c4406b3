/*
 * Exercises queued refreshes: requests made before the next turn of the event loop collapse into
 * one run, a request made inside the callback still gets a run, and destroying the context object
 * cancels what is queued. No event loop runs here, so the tests deliver posted events by hand
 * through turnEventLoop.
 */
#include "app/QueuedRefresh.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

void turnEventLoop()
{
    QCoreApplication::sendPostedEvents();
}

TEST(QueuedRefresh, ABurstOfRequestsRefreshesOnceOnTheNextTurn)
{
    QObject context;
    int runs = 0;
    QueuedRefresh refresh(&context, [&] { ++runs; });

    refresh.request();
    refresh.request();
    refresh.request();
    EXPECT_EQ(runs, 0) << "the change is not stored yet when it is announced";
    EXPECT_TRUE(refresh.isPending());

    turnEventLoop();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(refresh.isPending());

    turnEventLoop();
    EXPECT_EQ(runs, 1) << "nothing left queued";

    refresh.request();
    turnEventLoop();
    EXPECT_EQ(runs, 2) << "a later change is drawn too";
}

TEST(QueuedRefresh, AChangeMadeWhileRefreshingIsDrawnToo)
{
    QObject context;
    int runs = 0;
    std::unique_ptr<QueuedRefresh> refresh;
    refresh = std::make_unique<QueuedRefresh>(&context, [&] {
        if (++runs == 1)
            refresh->request();
    });

    refresh->request();
    // The second turn leaves room for the request made inside the first run. The count stops at 2
    // because only run 1 asks again.
    turnEventLoop();
    turnEventLoop();
    EXPECT_EQ(runs, 2);
}

TEST(QueuedRefresh, NothingRunsOnceItsObjectIsGone)
{
    auto context = std::make_unique<QObject>();
    int runs = 0;
    QueuedRefresh refresh(context.get(), [&] { ++runs; });

    refresh.request();
    context.reset();
    turnEventLoop();
    EXPECT_EQ(runs, 0);
}

} // namespace
