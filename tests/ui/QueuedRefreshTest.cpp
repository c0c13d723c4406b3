/*
 * Exercises a refresh that may be requested many times but runs once from the event loop, with and
 * without a gate that puts it off. The tests count runs in a callback and turn the loop by hand,
 * so queued work gets its chance only inside turnEventLoop(). The gated cases share one
 * parameterised test, which asks, holds, ends the holds one by one and turns the loop after each
 * step.
 */
#include "ui/QueuedRefresh.h"
#include "ui/ViewRefreshGate.h"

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
    // Declared before it is filled, because the callback captures this pointer by reference and
    // calls request() through it.
    std::unique_ptr<QueuedRefresh> refresh;
    refresh = std::make_unique<QueuedRefresh>(&context, [&] {
        // Only the first run asks again; without this condition each run would queue another.
        if (++runs == 1)
            refresh->request();
    });

    refresh->request();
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
    // The context goes while a request is queued, and the refresh itself outlives it.
    context.reset();
    turnEventLoop();
    EXPECT_EQ(runs, 0);
}

// A gated refresh: when it is asked for relative to the holds, and when it must run.
struct GateCase {
    const char* name;
    bool askBeforeHold; // asked for (and queued) before the hold begins
    int holds;          // holds taken, ended one after the other
    bool contextGone;   // the refresh's object is deleted while held
    int expectedRuns;
};

// Found by gtest through the argument's namespace, so a failing case shows its name.
void PrintTo(const GateCase& c, std::ostream* os)
{
    *os << c.name;
}

class GatedRefresh : public ::testing::TestWithParam<GateCase> {};

TEST_P(GatedRefresh, RunsOnlyOnceTheLastHoldIsOver)
{
    const GateCase& c = GetParam();
    // Declared before the refresh that points to it, so it is destroyed after it.
    ViewRefreshGate gate;
    auto context = std::make_unique<QObject>();
    int runs = 0;
    auto refresh = std::make_unique<QueuedRefresh>(context.get(), [&] { ++runs; });
    refresh->setGate(&gate);

    if (c.askBeforeHold)
        refresh->request();
    std::vector<ViewRefreshGate::Hold> holds;
    for (int i = 0; i < c.holds; ++i)
        holds.push_back(gate.hold());
    refresh->request();
    refresh->request();
    // In the cases that ask before the hold, the queued refresh comes due here and has to be put
    // off, not run or lost.
    turnEventLoop();
    turnEventLoop();
    EXPECT_EQ(runs, 0) << "nothing is drawn while held";

    if (c.contextGone) {
        refresh.reset();
        context.reset();
    }
    // Leaves the last hold in place; with a single hold the body is skipped.
    while (holds.size() > 1) {
        holds.pop_back();
        turnEventLoop();
        EXPECT_EQ(runs, 0) << "another hold is still in place";
    }
    holds.clear();
    EXPECT_FALSE(gate.isHeld());
    EXPECT_EQ(runs, 0) << "the end of a hold only queues the refresh";
    turnEventLoop();
    EXPECT_EQ(runs, c.expectedRuns);
    turnEventLoop();
    EXPECT_EQ(runs, c.expectedRuns) << "once for the whole burst";
}

// The case names become part of the test names, so gtest needs them unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(QueuedRefresh, GatedRefresh,
                         ::testing::Values(GateCase{"AskedDuringAHold", false, 1, false, 1},
                                           GateCase{"QueuedBeforeAHoldAndDueDuringIt", true, 1, false, 1},
                                           GateCase{"TwoHolds", false, 2, false, 1},
                                           GateCase{"ObjectGoneWhileHeld", true, 1, true, 0}),
                         [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

TEST(QueuedRefresh, AnUnheldGateDelaysNothing)
{
    ViewRefreshGate gate;
    QObject context;
    int runs = 0;
    QueuedRefresh refresh(&context, [&] { ++runs; });
    refresh.setGate(&gate);
    {
        // The hold ends at the closing brace, so the gate has been used and is free again before
        // the request.
        ViewRefreshGate::Hold ended = gate.hold();
    }
    refresh.request();
    turnEventLoop();
    EXPECT_EQ(runs, 1);
}

} // namespace
