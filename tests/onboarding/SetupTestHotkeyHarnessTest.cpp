/*
 * Runs timelines of key presses, clock advances and main-loop turns through the test hotkey
 * harness and compares the actions it hands out with an expected log. A rig joins the harness to a
 * fake keyboard and a manual clock, and its start() hooks up the log before monitoring begins.
 * Actions arrive on a main-loop turn and not during key handling, so the queue has to be drained
 * before the log is compared with them. Further tests cover transcribing, stop, reset and a failed
 * start.
 */
#include "onboarding/SetupTestHotkeyHarness.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeScheduler.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// With the default configuration, fn alone is the hold shortcut and lcmd together with fn the
// toggle one.
const VirtualKeyCode fn{63}, lcmd{55};

// The second pass delivers what handlers run by the first pass may have queued in turn.
void drainEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Only a start has its mode written out; a stop reads the same whether hold or toggle was running.
QString name(const DictationShortcutAction& action)
{
    switch (action.type) {
    case DictationShortcutAction::Type::start:
        return action.mode == RecordingTriggerMode::hold ? QStringLiteral("start(hold)")
                                                         : QStringLiteral("start(toggle)");
    case DictationShortcutAction::Type::stop:
        return QStringLiteral("stop");
    case DictationShortcutAction::Type::switchedToToggle:
        return QStringLiteral("switchedToToggle");
    }
    return {};
}

// A harness on a fake keyboard and a manual clock that logs every action it hands out.
struct HarnessRig {
    FakeKeyEventSource keys;
    FakeScheduler clock;
    // Declared after the keyboard and the clock it works on, so it is built after them and
    // destroyed before them.
    SetupTestHotkeyHarness harness{&keys, clock};
    QStringList log;

    void start(double delay)
    {
        harness.setOnAction([this](DictationShortcutAction action) { log << name(action); });
        // A result that tests true means failure, so success is asserted as false.
        ASSERT_FALSE(harness.start(ShortcutConfiguration{}, delay));
    }
};

// One step of a timeline: a key change, a clock advance or a main-loop turn.
struct Step {
    enum Kind { press, release, advanceMs, turn } kind;
    // The key matters to press and release, ms to advanceMs; a step leaves the value it does not
    // need at its default.
    VirtualKeyCode key{};
    qint64 ms = 0;
};
Step press(VirtualKeyCode key)
{
    return {Step::press, key, 0};
}
Step release(VirtualKeyCode key)
{
    return {Step::release, key, 0};
}
Step advance(qint64 ms)
{
    return {Step::advanceMs, {}, ms};
}
Step turn()
{
    return {Step::turn, {}, 0};
}

struct Timeline {
    const char* name;
    double delay;
    std::vector<Step> steps;
    QStringList expected;
};

} // namespace

TEST(SetupTestHotkeyHarnessTest, TimelinesOfHoldAndToggle)
{
    // The delay is in seconds, the clock in milliseconds: with 0.3, advances of 299 and 1 add up
    // to 300, and only then does the start come. In the latching case 100 and 200 reach the same
    // 300, but the toggle chord was completed in between, so the start carries toggle mode.
    const std::vector<Timeline> cases = {
        {"no delay: a hold press starts on the next turn, its release stops",
         0.0,
         {press(fn), turn(), release(fn), turn()},
         {"start(hold)", "stop"}},
        {"a release before the delay ends cancels the waiting start",
         0.3,
         {press(fn), advance(100), release(fn), turn(), advance(500), turn()},
         {"stop"}},
        {"a press held past the delay starts once the delay ends",
         0.3,
         {press(fn), turn(), advance(299), turn(), advance(1), turn()},
         {"start(hold)"}},
        {"toggle pressed during the wait latches: the delayed start comes in toggle mode",
         0.3,
         {press(fn), advance(100), press(lcmd), turn(), advance(200), release(lcmd), release(fn), turn(), advance(500),
          turn()},
         {"switchedToToggle", "start(toggle)"}},
        {"the toggle shortcut starts on one press and stops on the next",
         0.0,
         {press(lcmd), press(fn), turn(), release(fn), release(lcmd), turn(), press(lcmd), press(fn), turn()},
         {"start(toggle)", "stop"}},
        {"the hold key left down after the stopping chord starts nothing, however long",
         0.3,
         {press(lcmd), press(fn), advance(400), release(fn), release(lcmd), turn(), press(lcmd), press(fn), turn(),
          release(lcmd), advance(2000), turn(), release(fn), turn()},
         {"start(toggle)", "stop"}},
        {"a fresh hold press after the toggle stop starts as usual",
         0.0,
         {press(lcmd), press(fn), release(fn), release(lcmd), press(lcmd), press(fn), turn(), release(fn),
          release(lcmd), press(fn), turn()},
         {"start(toggle)", "stop", "start(hold)"}},
    };
    for (const Timeline& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each timeline keeps held keys and waiting starts out of the next one.
        HarnessRig rig;
        rig.start(c.delay);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::press:
                rig.keys.press(step.key);
                break;
            case Step::release:
                rig.keys.release(step.key);
                break;
            case Step::advanceMs:
                rig.clock.advance(step.ms);
                break;
            case Step::turn:
                drainEvents();
                break;
            }
        }
        // The last drain brings in actions still queued, so one too many fails the comparison.
        drainEvents();
        EXPECT_EQ(rig.log, c.expected);
    }
}

TEST(SetupTestHotkeyHarnessTest, ActionsNeverArriveInsideKeyHandling)
{
    HarnessRig rig;
    rig.start(0.0);
    rig.keys.press(fn);
    EXPECT_TRUE(rig.log.isEmpty());
    drainEvents();
    EXPECT_EQ(rig.log, QStringList{"start(hold)"});
}

TEST(SetupTestHotkeyHarnessTest, TranscribingBlocksNewStartsButNotTheRunningStop)
{
    HarnessRig rig;
    rig.start(0.0);
    rig.keys.press(fn);
    drainEvents();
    rig.harness.setTranscribing(true);
    rig.keys.release(fn); // the activation already running still ends
    drainEvents();
    // A hold press and the toggle chord are both tried while transcribing; neither may add to the
    // log.
    rig.keys.press(fn);
    rig.keys.release(fn);
    rig.keys.press(lcmd);
    rig.keys.press(fn);
    drainEvents();
    EXPECT_EQ(rig.log, (QStringList{"start(hold)", "stop"}));
}

TEST(SetupTestHotkeyHarnessTest, StopAndResetLeaveNothingBehind)
{
    {
        // Stop while held: the deactivation that stopping publishes reaches nobody, the
        // waiting start is gone, and a later start begins idle.
        HarnessRig rig;
        rig.start(0.3);
        rig.keys.press(fn);
        rig.harness.stop();
        // Well past the 300 ms delay: a start that survived stop() would show up now.
        rig.clock.advance(1000);
        drainEvents();
        EXPECT_TRUE(rig.log.isEmpty());
        EXPECT_FALSE(rig.harness.isRunning());
        rig.start(0.0);
        // The key was still down across the restart; its release meets an idle harness and must
        // not log a stop.
        rig.keys.release(fn);
        drainEvents();
        EXPECT_TRUE(rig.log.isEmpty());
        rig.keys.press(fn);
        drainEvents();
        EXPECT_EQ(rig.log, QStringList{"start(hold)"});
    }
    {
        // Reset while held: the release that follows says nothing; monitoring goes on.
        HarnessRig rig;
        rig.start(0.0);
        rig.keys.press(fn);
        drainEvents();
        rig.harness.resetSession();
        rig.keys.release(fn);
        drainEvents();
        EXPECT_EQ(rig.log, QStringList{"start(hold)"});
        EXPECT_TRUE(rig.harness.isRunning());
        rig.keys.press(fn);
        drainEvents();
        EXPECT_EQ(rig.log, (QStringList{"start(hold)", "start(hold)"}));
    }
}

TEST(SetupTestHotkeyHarnessTest, FailingStartReportsAndLeavesNothingPending)
{
    HarnessRig rig;
    rig.start(0.3);
    rig.keys.press(fn);
    EXPECT_TRUE(rig.harness.pendingStartMode());
    rig.keys.failSubscribe = true;
    // Set so that the failing start has a flag to clear besides the waiting start.
    rig.harness.setTranscribing(true);
    EXPECT_TRUE(rig.harness.start(ShortcutConfiguration{}, 0.3));
    EXPECT_FALSE(rig.harness.pendingStartMode());
    EXPECT_FALSE(rig.harness.isTranscribing());
    rig.clock.advance(1000);
    drainEvents();
    EXPECT_TRUE(rig.log.isEmpty());
}
