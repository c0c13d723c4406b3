// The panel's lifecycle under the offscreen platform: queued effects, slide-in, reuse,
// fade-out, a show during the fade, the look preference and the click rule.
#include "OverlayTestAccess.h"

#include "overlay/GlassOverlayView.h"
#include "overlay/OverlayPanel.h"
#include "overlay/RecordingOverlayManager.h"
#include "support/FakeUserDefaultsStorage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using Access = RecordingOverlayManagerTestAccess;
using Mode = RecordingTriggerMode;

namespace {

// gtest builds a new fixture for each test, so each one starts with empty history: a manager that
// has shown nothing and its own defaults. The manager's calls only queue their work, so a test
// calls, then flush(), then checks; slide and fade are ended by hand through Access instead of
// waiting for time to pass.
class OverlayManagerTest : public ::testing::Test {
protected:
    // Runs what the calls queued.
    void flush() { QCoreApplication::sendPostedEvents(&manager, QEvent::MetaCall); }
    // Null until a queued show has run, and null again once a fade has finished, so fetch it anew
    // after each flush().
    OverlayPanel* panel() const { return Access::panel(manager); }
    QRect expectedFinal(QSize size) const
    {
        // Centred on the whole screen, but placed 8 below the top of the available area, so a bar
        // at the top pushes the panel down and not sideways. The centre is taken from a QRectF
        // because QRect::center() rounds down: a screen 800 wide from 0 has its centre at 400, not
        // 399, which puts a 220 wide panel at 290.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const double x = QRectF(screen).center().x() - size.width() / 2.0;
        return QRectF(x, available.top() + 8, size.width(), size.height()).toRect();
    }

    // Declared before the manager, which is built from it; members are destroyed in reverse order,
    // so the defaults also outlive the manager.
    FakeDefaults defaults;
    RecordingOverlayManager manager{*defaults.defaults};
};

} // namespace

TEST_F(OverlayManagerTest, EffectsAreQueuedAndRunInCallOrder)
{
    manager.showRecording(Mode::toggle, true);
    manager.updateAudioLevel(0.6f);
    manager.showTranscribing();
    // Nothing happens inside the calls, also on the main thread.
    EXPECT_EQ(manager.phase(), OverlayPhase::recording);
    // The phase alone could not show that showRecording had run early, since recording is also the
    // starting phase. The mode can: it would be toggle by now.
    EXPECT_EQ(manager.triggerMode(), Mode::hold);
    EXPECT_EQ(panel(), nullptr);

    flush();
    // The last call decides the phase, while the mode and the edit flag from showRecording survive
    // showTranscribing.
    EXPECT_EQ(manager.phase(), OverlayPhase::transcribing);
    EXPECT_EQ(manager.triggerMode(), Mode::toggle);
    EXPECT_TRUE(manager.isEditMode());
    EXPECT_EQ(manager.audioLevel(), 0.6f);
    ASSERT_NE(panel(), nullptr);
    EXPECT_TRUE(manager.isVisible());

    // The level is kept as it came, also above one.
    manager.updateAudioLevel(1.5f);
    flush();
    EXPECT_EQ(manager.audioLevel(), 1.5f);
}

TEST_F(OverlayManagerTest, AnimatedShowSlidesInThenAReuseDoesNot)
{
    manager.showRecording();
    flush();
    ASSERT_NE(panel(), nullptr);
    const QSize compact(220, 38);
    const QRect final = expectedFinal(compact);
    EXPECT_TRUE(Access::isSliding(manager));
    // The slide starts wholly above the screen: 46 is the height 38 plus a gap of 8, so the
    // panel's lower edge is 8 above the screen's top. Only the height changes during the slide, x
    // is final from the start.
    EXPECT_EQ(panel()->geometry(), QRect(final.x(), QGuiApplication::primaryScreen()->geometry().top() - 46, 220, 38));
    EXPECT_EQ(panel()->windowOpacity(), 0);
    Access::finishSlide(manager);
    EXPECT_EQ(panel()->geometry(), final);
    EXPECT_EQ(panel()->windowOpacity(), 1);

    // A second show keeps the panel, replaces its content and does not slide.
    OverlayPanel* first = panel();
    // Kept for its address alone; after the next show this view has been replaced and must not be
    // dereferenced.
    const GlassOverlayView* firstContent = first->content();
    manager.showUpdateAvailable(QStringLiteral("3.1"));
    flush();
    EXPECT_EQ(panel(), first);
    EXPECT_NE(panel()->content(), firstContent);
    EXPECT_FALSE(Access::isSliding(manager));
    EXPECT_EQ(panel()->geometry(), final);
    EXPECT_EQ(manager.phase(), OverlayPhase::updateAvailable);
    EXPECT_EQ(manager.updateVersion(), "3.1");
}

TEST_F(OverlayManagerTest, UnanimatedShowsAndShowlessCalls)
{
    // Neither a transition nor a mode change creates a panel.
    manager.transitionToRecording(Mode::toggle, true);
    manager.setRecordingTriggerMode(Mode::toggle, true);
    manager.updateAudioLevel(0.3f);
    flush();
    EXPECT_EQ(panel(), nullptr);
    EXPECT_EQ(manager.triggerMode(), Mode::toggle);
    EXPECT_TRUE(manager.isEditMode());

    // A dismissal with nothing shown only resets the flag (and the version).
    manager.dismiss();
    flush();
    EXPECT_FALSE(manager.isEditMode());
    EXPECT_EQ(manager.phase(), OverlayPhase::recording);
    // Mode and level outlive the dismissal: the toggle and 0.3 set above still read back.
    EXPECT_EQ(manager.triggerMode(), Mode::toggle);
    EXPECT_EQ(manager.audioLevel(), 0.3f);
    EXPECT_EQ(panel(), nullptr);

    manager.showFailureIndicator();
    flush();
    ASSERT_NE(panel(), nullptr);
    EXPECT_FALSE(Access::isSliding(manager)) << "the failure indicator appears at once";
    // Final place and full opacity right after flush(), with no finishSlide() in between.
    EXPECT_EQ(panel()->geometry(), expectedFinal({220, 38}));
    EXPECT_EQ(panel()->windowOpacity(), 1);
    EXPECT_TRUE(panel()->isVisible());
}

TEST_F(OverlayManagerTest, DismissFadesOutAndTheNextShowSlidesAgain)
{
    manager.showRecording(Mode::hold, true);
    flush();
    Access::finishSlide(manager);
    // A QPointer, as it turns null if the panel is destroyed; a plain pointer could not be tested
    // for that after the fade.
    QPointer<OverlayPanel> first = panel();

    manager.dismiss();
    manager.dismiss(); // a second dismissal during the fade changes nothing
    flush();
    EXPECT_FALSE(manager.isEditMode());
    EXPECT_EQ(manager.phase(), OverlayPhase::recording) << "the phase stays what it was";
    EXPECT_TRUE(Access::isFading(manager));
    // Visibility ends when the fade begins, not when the panel goes, so isVisible() and panel()
    // disagree during the fade.
    EXPECT_FALSE(manager.isVisible());
    EXPECT_EQ(panel(), first.data()) << "held while it fades";

    Access::finishFade(manager);
    EXPECT_EQ(panel(), nullptr);
    // The manager has let go of the panel, yet the object still exists here, so it can be asked
    // whether it is hidden.
    ASSERT_FALSE(first.isNull());
    EXPECT_FALSE(first->isVisible());
    manager.dismiss();
    flush();
    // With no panel held, a dismissal has nothing to fade and starts no animation.
    EXPECT_FALSE(Access::isFading(manager));

    manager.showRecording();
    flush();
    ASSERT_NE(panel(), nullptr);
    EXPECT_TRUE(Access::isSliding(manager)) << "a new panel slides in again";
}

TEST_F(OverlayManagerTest, AShowDuringTheFadeStaysOnScreen)
{
    manager.showRecording();
    flush();
    Access::finishSlide(manager);
    OverlayPanel* shown = panel();
    manager.dismiss();
    flush();
    ASSERT_TRUE(Access::isFading(manager));

    manager.showTranscribing();
    flush();
    EXPECT_EQ(panel(), shown) << "the fading panel is reused";
    EXPECT_EQ(panel()->windowOpacity(), 1);
    // The old fade runs out; it must not dim or take away the panel shown since.
    Access::finishFade(manager);
    // flush() delivers only queued calls to the manager. A panel that the old fade had handed to
    // deleteLater() would live on unnoticed, so pending deletions are carried out here before the
    // checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(panel(), shown);
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->windowOpacity(), 1);
    EXPECT_TRUE(manager.isVisible());

    // A later dismissal still takes it away.
    manager.dismiss();
    flush();
    Access::finishFade(manager);
    EXPECT_EQ(panel(), nullptr);
}

TEST_F(OverlayManagerTest, ThePreferencePicksTheLookOnEveryShow)
{
    defaults.defaults->setBool(QStringLiteral("use_compact_overlay"), false);
    manager.showTranscribing();
    flush();
    ASSERT_NE(panel(), nullptr);
    EXPECT_FALSE(manager.state().isCompact());
    EXPECT_EQ(panel()->size(), QSize(380, 92));
    EXPECT_EQ(panel()->geometry(), expectedFinal({380, 92}));

    // Changed between two shows: the reused panel takes the new size and place.
    defaults.defaults->setObject(QStringLiteral("use_compact_overlay"), QStringLiteral("no"));
    // The text "no" is not read like the bool false above: the look comes out compact. The failure
    // indicator does not slide, so the new geometry can be checked at once.
    manager.showFailureIndicator();
    flush();
    EXPECT_TRUE(manager.state().isCompact());
    EXPECT_EQ(panel()->geometry(), expectedFinal({220, 38}));
    EXPECT_EQ(panel()->content()->size(), QSize(220, 38));
}

TEST_F(OverlayManagerTest, ClicksReachThePanelOnlyWhereTheyMeanSomething)
{
    manager.showRecording(Mode::hold, false);
    flush();
    ASSERT_NE(panel(), nullptr);
    // In hold mode the recording panel has nothing to click, so input passes through to the
    // windows below. The panel's own rule and the window flag must agree, hence both are checked.
    EXPECT_FALSE(panel()->acceptsMouseEvents());
    EXPECT_TRUE(panel()->windowFlags().testFlag(Qt::WindowTransparentForInput));

    manager.setRecordingTriggerMode(Mode::toggle, true);
    flush();
    EXPECT_TRUE(panel()->acceptsMouseEvents());
    EXPECT_FALSE(panel()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(panel()->isVisible()) << "changing the input rule leaves the panel on screen";

    manager.showTranscribing();
    flush();
    // The mode is still toggle here; the transcribing phase alone turns clicks off again.
    EXPECT_FALSE(panel()->acceptsMouseEvents());
    manager.showUpdateAvailable(QStringLiteral("2.0"));
    flush();
    EXPECT_TRUE(panel()->acceptsMouseEvents());
}

TEST_F(OverlayManagerTest, TheStopButtonRunsTheCallbackSetAtClickTime)
{
    int first = 0, second = 0;
    manager.onStopButtonPressed = [&] { ++first; };
    manager.showRecording(Mode::toggle, false);
    flush();
    Access::finishSlide(manager);
    GlassOverlayView* view = panel()->content();
    const auto stop = GlassOverlayViewTestAccess::stopButtonRect(*view);
    // The rectangle is optional, and each click below dereferences it.
    ASSERT_TRUE(stop.has_value());
    QTest::mouseClick(view, Qt::LeftButton, {}, stop->center().toPoint());
    EXPECT_EQ(first, 1);

    // A callback assigned later is the one the shown panel runs.
    manager.onStopButtonPressed = [&] { ++second; };
    QTest::mouseClick(view, Qt::LeftButton, {}, stop->center().toPoint());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    // Beside the button nothing happens.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(40, 19));
    EXPECT_EQ(second, 1);

    manager.onStopButtonPressed = nullptr;
    // Calling an empty std::function throws, so a click without a callback has to be passed over;
    // the earlier callback must not run either.
    QTest::mouseClick(view, Qt::LeftButton, {}, stop->center().toPoint());
    EXPECT_EQ(second, 1);
}
