/*
 * Drives a frame autosaver on a fake clock and checks when it writes to a fake preferences store.
 * A test sends frames through frameChanged, moves the clock, then compares saveCount and the
 * stored bytes. Time passes only through the clock, so the half-second rest can be probed to the
 * millisecond.
 */
#include "settings/FrameAutosave.h"
#include "support/FakeScheduler.h"
#include "support/FakeUserDefaultsStorage.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kKey = QStringLiteral("NSWindow Frame ZerbKorvelMainWindow");

struct FrameAutosaveTest : ::testing::Test {
    FakeDefaults defaults;
    FakeScheduler clock;
    // Declared last because it is built from defaults and clock, and so it is also destroyed
    // before them. That order matters, since destroying an autosaver can still write a waiting
    // frame.
    std::unique_ptr<FrameAutosave> autosave = std::make_unique<FrameAutosave>(*defaults.defaults, kKey, clock, 0.5);

    std::optional<QByteArray> stored() const
    {
        const QVariant v = defaults.storage->stored.value(kKey);
        return v.isValid() ? std::optional<QByteArray>(v.toByteArray()) : std::nullopt;
    }
    // A drag: one frame per 16 ms step.
    void drag(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            autosave->frameChanged("frame-" + QByteArray::number(i));
            clock.advance(16);
        }
    }
};

TEST_F(FrameAutosaveTest, ADragIsWrittenOnceWithItsLastFrameAfterTheWindowRests)
{
    drag(60);
    EXPECT_EQ(defaults.storage->saveCount, 0) << "written while the window was still moving";
    // Frame 59 arrives at 59 * 16 = 944 ms and drag() ends at 960. Adding 483 gives 1443, one
    // millisecond short of 944 + 500.
    clock.advance(499 - 16);
    EXPECT_EQ(defaults.storage->saveCount, 0);
    clock.advance(1);
    EXPECT_EQ(defaults.storage->saveCount, 1);
    EXPECT_EQ(stored(), QByteArray("frame-59"));
    clock.runAll();
    EXPECT_EQ(defaults.storage->saveCount, 1) << "the earlier waits must not write again";
}

// Closing the window or quitting before the rest is over still keeps the last frame.
TEST_F(FrameAutosaveTest, TheLastFrameSurvivesACloseOrAQuitDuringTheRest)
{
    struct Case {
        const char* name;
        std::function<void(FrameAutosaveTest&)> end;
    } cases[] = {
        {"window closes", [](FrameAutosaveTest& t) { t.autosave->flush(); }},
        {"application quits", [](FrameAutosaveTest& t) { t.autosave.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old autosaver refers to the old defaults, so it goes before they are replaced. Fresh
        // defaults restart saveCount at zero for each case.
        autosave.reset();
        defaults = FakeDefaults();
        autosave = std::make_unique<FrameAutosave>(*defaults.defaults, kKey, clock, 0.5);
        drag(5);
        c.end(*this);
        EXPECT_EQ(stored(), QByteArray("frame-4"));
        EXPECT_EQ(defaults.storage->saveCount, 1);
        clock.runAll();
        EXPECT_EQ(defaults.storage->saveCount, 1) << "nothing is left to write after the end";
    }
}

TEST_F(FrameAutosaveTest, AFrameAlreadyStoredIsNotWrittenAgain)
{
    autosave->frameChanged("same");
    clock.runAll();
    ASSERT_EQ(defaults.storage->saveCount, 1);
    autosave->frameChanged("same");
    clock.runAll();
    autosave->flush();
    EXPECT_EQ(defaults.storage->saveCount, 1);
}

} // namespace
