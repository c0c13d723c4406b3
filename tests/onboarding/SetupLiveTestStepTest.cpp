/*
 * Shows the live-test step as a real widget over the fixture's view and checks what it displays.
 * Several tests write the phase, transcript, error or level straight into the view's state,
 * refresh the view and read the child widgets by object name or type, so no recording takes place.
 * The walk of the dots runs on the harness's scheduler, which the tests advance by hand, while the
 * fade between faces runs on the real clock. The last test ties showing, hiding and destroying the
 * step to which of the two hotkey listeners is running.
 */
#include "SetupViewFixture.h"

#include "onboarding/SetupLiveTestStep.h"
#include "onboarding/SetupTestHotkeyHarness.h"
#include "onboarding/SetupTranscribingDots.h"
#include "onboarding/WaveformView.h"
#include "platform/AppName.h"

#include <QComboBox>
#include <QStackedWidget>
#include <QTest>
#include <QVariantAnimation>

namespace {

using Phase = SetupView::TestPhase;

// Owns the step apart from the view that builds it. The label helpers dereference `step`, so
// showStep() has to run before them.
class SetupLiveTestStepTest : public SetupViewFixture {
protected:
    void TearDown() override
    {
        // The step goes first, while the view it was built from still stands: destroying a shown
        // step stops that view's live test.
        step.reset();
        SetupViewFixture::TearDown();
    }

    SetupLiveTestStep& showStep()
    {
        makeView(false);
        // The test takes ownership of the widget. The cast is unchecked, so
        // testTranscriptionStep() has to return a SetupLiveTestStep.
        step.reset(static_cast<SetupLiveTestStep*>(view->testTranscriptionStep()));
        step->resize(560, 640);
        step->show();
        settle();
        return *step;
    }

    // Puts the test where a run would have left it and redraws.
    void setOutcome(Phase phase, const QString& transcript = {}, const std::optional<QString>& error = {})
    {
        // All three fields are written on each call, so leaving out the transcript or the error
        // clears what an earlier call set.
        state().testPhase = phase;
        state().testTranscript = transcript;
        state().testError = error;
        view->refresh();
    }

    QString shownPhase() const { return step->findChild<QStackedWidget*>()->currentWidget()->objectName(); }
    QLabel* label(const char* name) const { return step->findChild<QLabel*>(QString::fromLatin1(name)); }
    // isVisibleTo() asks about the label relative to the step, so the answer does not depend on
    // the step's own window being on screen. A label on a page that is not current counts as
    // hidden.
    bool shown(const char* name) const { return label(name)->isVisibleTo(step.get()); }

    std::unique_ptr<SetupLiveTestStep> step;
};

} // namespace

TEST_F(SetupLiveTestStepTest, EachPhaseShowsItsFace)
{
    // One step serves the whole table. The four done rows follow one another, so the labels have
    // to be redrawn even when the phase stays the same.
    showStep();
    const QString retry = view->liveTest().retryShortcutPrompt();
    struct Case {
        const char* name;
        Phase phase;
        QString transcript;
        std::optional<QString> error;
        const char* page;
        QString title; // the outcome title, for the done phase
        bool detail;   // the error text under it
        bool transcriptBox;
    };
    const QString success = QStringLiteral("Готово — ") + AppName::displayName() + QStringLiteral(" готов к работе.");
    const std::vector<Case> cases = {
        {"idle", Phase::idle, {}, {}, "phaseIdle", {}, false, false},
        {"recording", Phase::recording, {}, {}, "phaseRecording", {}, false, false},
        {"transcribing", Phase::transcribing, {}, {}, "phaseTranscribing", {}, false, false},
        {"failure",
         Phase::done,
         {},
         QStringLiteral("Сеть недоступна"),
         "phaseDone",
         QStringLiteral("Что-то пошло не так"),
         true,
         false},
        {"a failure wins over a transcript", Phase::done, QStringLiteral("старый текст"), QStringLiteral("Квота"),
         "phaseDone", QStringLiteral("Что-то пошло не так"), true, false},
        {"no speech", Phase::done, {}, {}, "phaseDone", QStringLiteral("Речь не распознана"), false, false},
        {"success", Phase::done, QStringLiteral("<b>Привет</b>, мир."), {}, "phaseDone", success, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setOutcome(c.phase, c.transcript, c.error);
        EXPECT_EQ(shownPhase(), QString::fromLatin1(c.page));
        // The other faces are told apart by their page alone; the labels below belong to the
        // outcome.
        if (c.phase != Phase::done)
            continue;
        EXPECT_EQ(label("doneTitle")->text(), c.title);
        EXPECT_EQ(shown("doneError"), c.detail);
        if (c.detail) {
            EXPECT_EQ(label("doneError")->text(), *c.error);
        }
        EXPECT_EQ(shown("testTranscript"), c.transcriptBox);
        if (c.transcriptBox) {
            // Shown as recognised, never as mark-up.
            EXPECT_EQ(label("testTranscript")->text(), c.transcript);
            EXPECT_EQ(label("testTranscript")->textFormat(), Qt::PlainText);
        }
        EXPECT_EQ(label("retryPrompt")->text(), retry);
    }
}

TEST_F(SetupLiveTestStepTest, IdlePromptAndLevelFollowTheState)
{
    showStep();
    EXPECT_EQ(label("testPrompt")->text(), view->liveTest().testShortcutPrompt());
    // No refresh() follows these two changes: the prompt has to pick up the shortcut preferences
    // by itself once events have run.
    appState().shortcutPreferences().setHoldShortcut(ShortcutBinding::disabled());
    appState().shortcutPreferences().setToggleShortcut(ShortcutBinding::disabled());
    settle();
    EXPECT_EQ(label("testPrompt")->text(), QStringLiteral("Открой меню значка в трее панели и выбери «Начать диктовку»"));

    setOutcome(Phase::recording);
    // The level, unlike the shortcuts, is a plain field of the state and reaches the waveform
    // through refresh().
    state().testAudioLevel = 0.5f;
    view->refresh();
    EXPECT_FLOAT_EQ(step->findChild<WaveformView*>()->audioLevel(), 0.5f);
}

TEST_F(SetupLiveTestStepTest, WaveformBarsGrowByTheirWeight)
{
    // The heights fit 4 + 20 × weight × level, with the level held to 0..1. Bar 4 has weight 1, so
    // level 0.5 gives 14 and level 3 stays at 24. Bars 0 and 8 have weight 0.35: 11 at full level,
    // and 4 + 20 × 0.35 × 0.5 = 7.5 at half. A negative level leaves the resting height of 4.
    struct Case {
        int bar;
        float level;
        qreal height;
    };
    for (const Case& c : {Case{4, 0.0f, 4}, Case{4, 0.5f, 14}, Case{4, 1.0f, 24}, Case{4, 3.0f, 24}, Case{0, 1.0f, 11},
                          Case{0, -1.0f, 4}, Case{8, 0.5f, 7.5}}) {
        SCOPED_TRACE(testing::Message() << "bar " << c.bar << " level " << c.level);
        EXPECT_DOUBLE_EQ(WaveformView::barHeight(c.bar, c.level), c.height);
    }
}

TEST_F(SetupLiveTestStepTest, DotsWalkEveryFourTenthsWhileRecognising)
{
    showStep();
    setOutcome(Phase::transcribing);
    settle();
    auto* dots = step->findChild<SetupTranscribingDots*>();
    ASSERT_TRUE(dots && dots->isVisible());
    EXPECT_EQ(dots->activeDot(), 0);
    QList<int> walked;
    for (int i = 0; i < 4; ++i) {
        // One millisecond short of the interval nothing may have moved; the next one moves the
        // highlight. Four rounds take it past the third dot and back to the first.
        harness.scheduler.advance(399);
        EXPECT_EQ(dots->activeDot(), walked.isEmpty() ? 0 : walked.last());
        harness.scheduler.advance(1);
        walked << dots->activeDot();
    }
    EXPECT_EQ(walked, (QList<int>{1, 2, 0, 1}));
    // Off screen the walk stops. The face fades out on the real clock first, and the dots
    // walk on while they are still seen.
    setOutcome(Phase::done);
    // The scheduler stands still during this wait, so only the real-time fade can hide the dots.
    // The active dot is read after that, once the walk should have ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dots->isVisible(); }, 5000));
    const int stoppedAt = dots->activeDot();
    // 2000 ms would be five steps, which over three dots ends two places further on, so a walk
    // still running could not land on the same dot unnoticed.
    harness.scheduler.advance(2000);
    EXPECT_EQ(dots->activeDot(), stoppedAt);
}

// A step of the walk eases over 0.3 s: the new dot grows and brightens as the old one
// fades, both in and out slowly at the ends.
TEST_F(SetupLiveTestStepTest, TheDotsEaseFromOneToTheNext)
{
    showStep();
    setOutcome(Phase::transcribing);
    settle();
    auto* dots = step->findChild<SetupTranscribingDots*>();
    ASSERT_TRUE(dots && dots->isVisible());
    EXPECT_DOUBLE_EQ(dots->emphasis(0), 1.0) << "at rest the active dot is highlighted in full";
    EXPECT_DOUBLE_EQ(dots->emphasis(1), 0.0);
    // The scheduler starts the change from dot 0 to dot 1; the easing itself has its own animation
    // clock.
    harness.scheduler.advance(400);
    ASSERT_EQ(dots->activeDot(), 1);
    QVariantAnimation* clock = dots->changeClock();
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->duration(), 300);
    // The values are those of a quadratic ease in and out: 30 ms is a tenth of the way, giving 2 ×
    // 0.1² = 0.02, and 270 ms mirrors it with 0.98. A linear fade would give 0.1 and 0.9, far
    // outside the tolerance.
    const struct {
        int ms;
        qreal next; // the new dot's emphasis; the old one's is the rest
    } cases[] = {{0, 0.0}, {30, 0.02}, {150, 0.5}, {270, 0.98}, {300, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        // The animation is placed at the wanted moment instead of waited for. No events run before
        // the checks, so real time cannot move it on.
        clock->setCurrentTime(c.ms);
        EXPECT_NEAR(dots->emphasis(1), c.next, 0.005);
        EXPECT_NEAR(dots->emphasis(0), 1 - c.next, 0.005);
        EXPECT_DOUBLE_EQ(dots->emphasis(2), 0.0);
    }
}

// The waiting microphone breathes 1 → 1.15 → 1 over two seconds, each second eased on its
// own: slow at both ends of each half, not only at the ends of the whole breath.
TEST(SetupLiveTestPulse, EachHalfOfTheBreathEasesOnItsOwn)
{
    // A tenth into the first half the ease gives 0.02, so the scale is 1 + 0.15 × 0.02 = 1.003; at
    // 0.9 s it is 1 + 0.15 × 0.98 = 1.147. The second half runs the same values backwards, and 2.5
    // s matches 0.5 s because the breath repeats.
    const struct {
        qreal seconds;
        qreal scale;
    } cases[] = {{0, 1.0},     {0.1, 1.003}, {0.5, 1.075}, {0.9, 1.147}, {1.0, 1.15},
                 {1.1, 1.147}, {1.5, 1.075}, {1.9, 1.003}, {2.0, 1.0},   {2.5, 1.075}};
    for (const auto& c : cases)
        EXPECT_NEAR(SetupLiveTestStep::idlePulseScale(c.seconds), c.scale, 0.001) << c.seconds;
}

TEST_F(SetupLiveTestStepTest, MicrophonePickerListsDefaultThenTheDevicesAndStoresTheChoice)
{
    // The devices are in place before showStep() builds the view and its picker.
    harness.audioInputs.devices = {{QStringLiteral("usb-1"), QStringLiteral("USB Mic")},
                                   {QStringLiteral("hdmi-2"), QStringLiteral("Headset")}};
    showStep();
    auto* picker = step->findChild<QComboBox*>(QStringLiteral("microphonePicker"));
    ASSERT_TRUE(picker);
    QStringList items;
    for (int i = 0; i < picker->count(); ++i)
        items << picker->itemText(i) + QLatin1Char('=') + picker->itemData(i).toString();
    // Listed as AppState sorts them, after the system default.
    QStringList expected{QStringLiteral("По умолчанию=default")};
    // The expected order is taken from AppState, so this test does not settle how devices are
    // sorted. The fixed count of three below catches both lists coming out without devices.
    for (const AudioDevice& device : appState().availableMicrophones())
        expected << device.name + QLatin1Char('=') + device.uid;
    EXPECT_EQ(items, expected);
    EXPECT_EQ(items.size(), 3);
    EXPECT_EQ(picker->currentData().toString(), QStringLiteral("default"));
    // The entry is found by its device id, not its label. Setting the index from code emits
    // currentIndexChanged but not activated, so the choice has to be stored on the former.
    picker->setCurrentIndex(picker->findData(QStringLiteral("hdmi-2")));
    EXPECT_EQ(appState().selectedMicrophoneID(), QStringLiteral("hdmi-2"));
    EXPECT_EQ(harness.stored().value(QStringLiteral("selected_microphone_id")).toString(), QStringLiteral("hdmi-2"));
}

TEST_F(SetupLiveTestStepTest, TheStepRunsTheTestOnlyWhileOnScreen)
{
    // The app's monitoring has to run beforehand, or there would be nothing to see pausing and
    // coming back.
    appState().shortcutMonitoring().startHotkeyMonitoring();
    showStep();
    EXPECT_TRUE(view->liveTest().isOnScreen());
    EXPECT_TRUE(view->testHotkeyHarness().isRunning());
    EXPECT_FALSE(appState().shortcutMonitoring().hotkeyManager().isRunning());
    // Hiding swaps the two listeners back, and showing the same step again takes the keys once
    // more.
    step->hide();
    EXPECT_FALSE(view->liveTest().isOnScreen());
    EXPECT_FALSE(view->testHotkeyHarness().isRunning());
    EXPECT_TRUE(appState().shortcutMonitoring().hotkeyManager().isRunning());
    step->show();
    EXPECT_TRUE(view->testHotkeyHarness().isRunning());
    // Gone while shown: the test stops with it.
    step.reset();
    EXPECT_FALSE(view->testHotkeyHarness().isRunning());
    EXPECT_TRUE(appState().shortcutMonitoring().hotkeyManager().isRunning());
}
