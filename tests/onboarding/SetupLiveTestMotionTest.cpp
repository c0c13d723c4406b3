/*
 * Checks how the live test step and its waveform move: the timing curves alone, the step's
 * cross-fades and text entrance, and the bars of the level meter. Animations are set to chosen
 * times and the pulse reads a clock held by the test, so the values checked do not depend on real
 * time. For the step, a phase is written into the view's state or reached through the live test,
 * and refresh() makes the step start its fade. At the end of a fade one face is left, without an
 * effect and with nothing running.
 */
#include "SetupViewFixture.h"

#include "onboarding/SetupLiveTestMotion.h"
#include "onboarding/SetupLiveTestStep.h"
#include "onboarding/SetupTestHotkeyHarness.h"
#include "onboarding/WaveformView.h"
#include "ui/ZerbKorvelTheme.h"

#include <QGraphicsOpacityEffect>
#include <QStackedWidget>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

// Stands outside the unnamed namespace, since a class of this name inside it would be a different
// one from the class a header can name as a friend.
class SetupLiveTestStepTestAccess {
public:
    // The pair is how far the text has faded in, from 0 to 1, and how far below its place it still
    // is; empty when no entrance is under way.
    static std::optional<std::pair<qreal, qreal>> transcriptEntrance(const SetupLiveTestStep& step)
    {
        return step.transcriptEntrance();
    }
};

// Lets a test supply the time and ask for a frame itself, so a pulse can be checked without
// waiting for the timer.
class WaveformViewTestAccess {
public:
    // Reads the pulse's time from `clock` from now on.
    static void useClock(WaveformView& view, std::function<double()> clock) { view.m_clock = std::move(clock); }
    static QTimer* pulseTimer(WaveformView& view) { return view.m_pulseTimer; }
    static void frame(WaveformView& view) { view.pulseFrame(); }
};

namespace {

using Phase = SetupView::TestPhase;
const VirtualKeyCode fn{63};
// Indexed with int(Phase), so the order has to be that of the enum: idle, recording, transcribing,
// done.
const char* const kPages[] = {"phaseIdle", "phaseRecording", "phaseTranscribing", "phaseDone"};

TEST(SetupLiveTestMotionTest, ProgressRunsFromZeroToExactlyOneAtTheEnd)
{
    struct Case {
        const char* name;
        SetupLiveTestMotion motion;
        // -1 means that the length is not fixed by the table; for a spring it follows from its
        // parameters and is checked by its effect below.
        int durationMs;
    };
    const std::vector<Case> cases = {
        {"immediate", SetupLiveTestMotion::immediate(), 0},
        {"standard", SetupLiveTestMotion::standard(), 250},
        {"step spring", SetupLiveTestMotion::spring(0.4, 0.8), -1},
        {"outcome spring", SetupLiveTestMotion::spring(0.5, 0.7), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int duration = c.motion.durationMs();
        if (c.durationMs >= 0) {
            EXPECT_EQ(duration, c.durationMs);
        }
        // Compared exactly: ending at 0.999 would leave the old face faintly visible when the
        // animation stops.
        EXPECT_EQ(c.motion.progress(duration / 1000.0), 1.0);
        EXPECT_EQ(c.motion.progress(duration / 1000.0 + 1), 1.0);
        if (c.motion.isImmediate()) {
            EXPECT_EQ(c.motion.progress(0), 1.0);
            continue;
        }
        EXPECT_EQ(c.motion.progress(0), 0.0);
        if (!c.motion.isSpring()) {
            // Half of 250 ms gives half of the way, so the standard curve is symmetric about its
            // middle.
            EXPECT_NEAR(c.motion.progress(0.125), 0.5, 1e-9);
            continue;
        }
        // Before its end a spring is the theme's spring; after it, it would have stayed
        // within a thousandth of rest anyway.
        for (const qreal t : {0.05, 0.1, 0.2, 0.3}) {
            EXPECT_DOUBLE_EQ(c.motion.progress(t), ZerbKorvelTheme::Motion::springProgress(t, c.motion.response(),
                                                                                           c.motion.dampingFraction()));
        }
        // Sampled every 10 ms over two seconds, because an under-damped spring swings around its
        // goal and a single sample could happen to fall on a crossing.
        for (qreal t = duration / 1000.0; t < duration / 1000.0 + 2; t += 0.01) {
            ASSERT_NEAR(ZerbKorvelTheme::Motion::springProgress(t, c.motion.response(), c.motion.dampingFraction()),
                        1.0, 1e-3)
                << "at " << t;
        }
        // ...and it does not end long before that.
        EXPECT_GT(std::abs(1 - ZerbKorvelTheme::Motion::springProgress(duration / 2000.0, c.motion.response(),
                                                                       c.motion.dampingFraction())),
                  1e-4);
    }
}

TEST(SetupLiveTestMotionTest, SpringStateIsTheDampedSpringWithItsVelocity)
{
    struct Case {
        const char* name;
        qreal response;
        qreal damping;
        // Offset is the distance from rest, so every case moves towards 0; velocity is its change
        // per second.
        SetupLiveTestMotion::SpringState start;
    };
    const std::vector<Case> cases = {
        {"let go from rest, under-damped", 0.2, 0.85, {-10, 0}},
        {"thrown back, under-damped", 0.4, 0.8, {3, -50}},
        {"critically damped", 0.3, 1.0, {-2, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto at = [&c](qreal t) { return SetupLiveTestMotion::springState(c.response, c.damping, c.start, t); };
        EXPECT_DOUBLE_EQ(at(0).offset, c.start.offset);
        EXPECT_DOUBLE_EQ(at(0).velocity, c.start.velocity);
        // The response is the period of the undamped spring: 0.2 s gives about 31.4 radians per
        // second.
        const qreal omega = 2 * M_PI / c.response;
        for (const qreal t : {0.02, 0.07, 0.15, 0.3}) {
            // The velocity is the offset's rate of change, and the motion obeys the spring's law.
            const qreal h = 1e-5;
            // A central difference, taken the same small step before and after t, gives the slope
            // without relying on the velocity under test. The smallest t, 0.02, is far larger than
            // h, so no time before the start is asked for.
            const qreal slope = (at(t + h).offset - at(t - h).offset) / (2 * h);
            EXPECT_NEAR(at(t).velocity, slope, 1e-3 * (1 + std::abs(slope))) << "at " << t;
            const qreal acceleration = (at(t + h).velocity - at(t - h).velocity) / (2 * h);
            // The damped spring's equation: acceleration = -2 × damping × omega × velocity -
            // omega² × offset. The tolerance grows with the value, since accelerations here can be
            // large.
            EXPECT_NEAR(acceleration, -2 * c.damping * omega * at(t).velocity - omega * omega * at(t).offset,
                        1e-2 * (1 + std::abs(acceleration)))
                << "at " << t;
        }
        // From this time on the offset has to stay within 0.01, not just pass through it, hence
        // the further second of samples.
        const qreal settle = SetupLiveTestMotion::springSettleSeconds(c.response, c.damping, c.start, 0.01);
        EXPECT_GT(settle, 0);
        for (qreal t = settle; t < settle + 1; t += 0.005)
            ASSERT_LE(std::abs(at(t).offset), 0.01) << "at " << t;
    }
    // Let go from rest, the spring is the theme's.
    for (const qreal t : {0.05, 0.1, 0.25}) {
        // The theme's progress runs from 0 to 1, while the offset runs from -1 to 0, so adding 1
        // makes them the same curve.
        EXPECT_NEAR(1 + SetupLiveTestMotion::springState(0.5, 0.7, {-1, 0}, t).offset,
                    ZerbKorvelTheme::Motion::springProgress(t, 0.5, 0.7), 1e-12);
    }
}

// Shows the live test step by itself and reads each face's visibility as one number, so that a
// fade can be checked as four opacities.
class SetupLiveTestStepMotionTest : public SetupViewFixture {
protected:
    void TearDown() override
    {
        // The step was made by the view, so it is destroyed before the base fixture tears down its
        // part.
        step.reset();
        SetupViewFixture::TearDown();
    }

    void showStep()
    {
        makeView(false);
        step.reset(static_cast<SetupLiveTestStep*>(view->testTranscriptionStep()));
        step->resize(560, 640);
        step->show();
        settle();
    }

    // Sets the phase as anything but the live test itself would, and redraws at once.
    void setOutcome(Phase phase, const QString& transcript = {}, const std::optional<QString>& error = {})
    {
        state().testPhase = phase;
        state().testTranscript = transcript;
        state().testError = error;
        view->refresh();
    }

    QWidget* page(Phase phase) const { return step->findChild<QWidget*>(QString::fromLatin1(kPages[int(phase)])); }
    // How much of a face is seen: 0 when hidden, else its fade.
    qreal opacity(Phase phase) const
    {
        QWidget* face = page(phase);
        if (!face->isVisibleTo(step.get()))
            return 0;
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(face->graphicsEffect());
        // A face without an opacity effect is drawn directly and so counts as fully visible.
        return effect ? effect->opacity() : 1;
    }
    std::vector<qreal> opacities() const
    {
        return {opacity(Phase::idle), opacity(Phase::recording), opacity(Phase::transcribing), opacity(Phase::done)};
    }
    QVariantAnimation* fade() const { return step->findChild<QVariantAnimation*>(QStringLiteral("phaseFade")); }
    QVariantAnimation* entrance() const
    {
        return step->findChild<QVariantAnimation*>(QStringLiteral("transcriptMoveIn"));
    }
    // Moves the animation to a time of the test's choosing; processing no events between this and
    // the check keeps the value exact.
    static void at(QVariantAnimation* animation, int ms) { animation->setCurrentTime(ms); }
    // Reaching the full duration also stops a running animation, as Qt does by itself at the end,
    // so what follows a finished fade happens as well.
    static void toEnd(QVariantAnimation* animation) { animation->setCurrentTime(animation->duration()); }

    // At rest: the face shown alone and drawn directly, nothing animating.
    void expectAtRest(Phase phase)
    {
        std::vector<qreal> expected(4, 0.0);
        expected[int(phase)] = 1;
        EXPECT_EQ(opacities(), expected);
        // The effect has to be removed, not merely left at an opacity of 1.
        EXPECT_EQ(page(phase)->graphicsEffect(), nullptr);
        // Looks at every animation below the step, so a forgotten one fails here even if it
        // changes nothing visible.
        for (QAbstractAnimation* animation : step->findChildren<QAbstractAnimation*>())
            EXPECT_NE(animation->state(), QAbstractAnimation::Running) << animation->objectName().toStdString();
    }

    std::unique_ptr<SetupLiveTestStep> step;
};

} // namespace

TEST_F(SetupLiveTestStepMotionTest, APhaseChangeCrossFadesTheWholeFace)
{
    showStep();
    expectAtRest(Phase::idle);
    setOutcome(Phase::recording);
    ASSERT_EQ(fade()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade()->duration(), SetupLiveTestMotion::standard().durationMs());
    // At the start of the fade the new face is already on its way but still has opacity 0, so
    // nothing jumps.
    EXPECT_EQ(opacities(), (std::vector<qreal>{1, 0, 0, 0}));
    const SetupLiveTestMotion standard = SetupLiveTestMotion::standard();
    for (const int ms : {50, 125, 200}) {
        SCOPED_TRACE(ms);
        at(fade(), ms);
        const qreal p = standard.progress(ms / 1000.0);
        // The two faces share one progress value and always add up to 1; at 125 ms of 250 both are
        // at 0.5.
        EXPECT_NEAR(opacity(Phase::idle), 1 - p, 1e-9);
        EXPECT_NEAR(opacity(Phase::recording), p, 1e-9);
        EXPECT_EQ(opacity(Phase::transcribing), 0);
    }
    // The incoming face lies over the outgoing one.
    EXPECT_EQ(step->findChild<QStackedWidget*>()->currentWidget(), page(Phase::recording));
    toEnd(fade());
    expectAtRest(Phase::recording);
}

TEST_F(SetupLiveTestStepMotionTest, ChangesDuringAFadeEndOnTheNewestFaceAlone)
{
    struct Case {
        const char* name;
        std::vector<Phase> changes; // each one 100 ms after the last, from idle
    };
    const std::vector<Case> cases = {
        {"reversed midway", {Phase::recording, Phase::idle}},
        {"a quick second step", {Phase::recording, Phase::transcribing}},
        {"three in a row", {Phase::recording, Phase::transcribing, Phase::done}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new view and step, so it starts from idle with nothing fading.
        showStep();
        for (const Phase phase : c.changes) {
            // Taken right before the change and compared right after it: a new fade has to start
            // from the opacities reached so far, not from 0 and 1.
            const std::vector<qreal> before = opacities();
            setOutcome(phase);
            // Nothing jumps when a change takes over: every face goes on from where it was.
            EXPECT_EQ(opacities(), before);
            at(fade(), 100);
        }
        const Phase newest = c.changes.back();
        const std::vector<qreal> midway = opacities();
        for (int i = 0; i < 4; ++i) {
            if (i != int(newest)) {
                // Part-way through the last fade no older face may be fully opaque; which of them
                // are still visible is left open.
                EXPECT_LT(midway[i], 1.0) << kPages[i];
            }
        }
        toEnd(fade());
        expectAtRest(newest);
        step.reset();
        view.reset();
    }
}

TEST_F(SetupLiveTestStepMotionTest, ChangesOffScreenOrLeavingMidFadeEndAtOnce)
{
    showStep();
    setOutcome(Phase::recording);
    at(fade(), 100);
    // Leaving the screen mid-fade: the fade ends where it was going.
    step->hide();
    // Hiding has to finish the fade, as nobody would see the rest of it.
    EXPECT_NE(fade()->state(), QAbstractAnimation::Running);
    state().testPhase = Phase::transcribing;
    view->refresh();
    // A change that arrives while the step is hidden is taken over without a fade.
    EXPECT_NE(fade()->state(), QAbstractAnimation::Running);
    // Shown again, the face is there at once.
    step->show();
    settle();
    expectAtRest(Phase::transcribing);
}

TEST_F(SetupLiveTestStepMotionTest, TheRecognisedTextRisesInFromTheBottomEdgeAsItFadesIn)
{
    showStep();
    setOutcome(Phase::transcribing);
    // The first fade is finished so that only the change to the done face is moving from here on.
    toEnd(fade());
    setOutcome(Phase::done, QStringLiteral("Привет, мир."));
    auto* box = step->findChild<QLabel*>(QStringLiteral("testTranscript"));
    ASSERT_TRUE(box && box->isVisibleTo(step.get()));
    ASSERT_EQ(entrance()->state(), QAbstractAnimation::Running);
    const QWidget* face = page(Phase::done);
    // From the top of the box to the bottom of the face: with a face 400 high and the box at 150,
    // the text starts 250 lower, just below the edge.
    const qreal distance = face->height() - box->y();
    // Needed for the pixel check: only if the start is further away than the box is high is the
    // box's final place still empty.
    ASSERT_GT(distance, box->height());

    auto pixelAtBox = [&] {
        // Inside the box's padding, clear of the text.
        const QPoint spot = box->mapTo(step.get(), QPoint(box->width() - 4, 4));
        // Grabbing the whole step draws it with its effects, so the pixel shows what is really
        // painted and not where the layout puts the box.
        return step->grab().toImage().pixelColor(spot);
    };
    // Allows a total difference of less than 12 over the three channels, so slight rounding in the
    // drawing does not count.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 12;
    };
    // Both animations run side by side. Finishing the fade first rules out that the text is
    // missing only because its face is still transparent.
    toEnd(fade()); // the face fully there, the text still on its way
    at(entrance(), 0);
    auto start = SetupLiveTestStepTestAccess::transcriptEntrance(*step);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->first, 0);
    EXPECT_NEAR(start->second, distance, 1e-9);
    EXPECT_FALSE(near(pixelAtBox(), ZerbKorvelTheme::surfaceTop()));

    const SetupLiveTestMotion motion = SetupLiveTestMotion::standard();
    at(entrance(), 150);
    auto midway = SetupLiveTestStepTestAccess::transcriptEntrance(*step);
    ASSERT_TRUE(midway);
    const qreal p = motion.progress(0.15);
    EXPECT_NEAR(midway->first, p, 1e-9);
    // The fade and the movement use the same progress, so the remaining distance shrinks just as
    // the opacity grows.
    EXPECT_NEAR(midway->second, (1 - p) * distance, 1e-9);

    toEnd(entrance());
    EXPECT_FALSE(SetupLiveTestStepTestAccess::transcriptEntrance(*step));
    // As with the faces, the effect must not stay on the box after the entrance.
    EXPECT_EQ(box->graphicsEffect(), nullptr);
    EXPECT_TRUE(near(pixelAtBox(), ZerbKorvelTheme::surfaceTop()));
    expectAtRest(Phase::done);

    // No speech, then text again: it comes in anew; an outcome without text has no entrance.
    setOutcome(Phase::done);
    EXPECT_FALSE(SetupLiveTestStepTestAccess::transcriptEntrance(*step));
    EXPECT_NE(entrance()->state(), QAbstractAnimation::Running);
    setOutcome(Phase::done, QStringLiteral("Снова."));
    // The phase was done before and after, so it is the arrival of text that starts the entrance,
    // not a change of phase.
    EXPECT_EQ(entrance()->state(), QAbstractAnimation::Running);
}

TEST_F(SetupLiveTestStepMotionTest, TheTestsOwnChangesMoveAsItGivesThem)
{
    SetupLiveTest::Dependencies deps;
    // Starts at once without capturing: the stop then hands out no file.
    deps.startRecorder = [](AudioRecorder&, const QString&) { return std::optional<AudioRecorderError>(); };
    makeView(false);
    // Put in place before the step is shown and any key is pressed, so no real recorder is
    // started.
    SetupViewTestAccess::setLiveTestDependencies(*view, deps);
    step.reset(static_cast<SetupLiveTestStep*>(view->testTranscriptionStep()));
    step->resize(560, 640);
    step->show();
    settle();
    const SetupLiveTestMotion stepSpring = SetupLiveTestMotion::spring(0.4, 0.8);
    struct Case {
        const char* name;
        std::function<void()> act;
        Phase phase;
        SetupLiveTestMotion motion;
    };
    // The order matters: each action starts from the phase the one before it has left, and only
    // the first can start from idle.
    const std::vector<Case> cases = {
        {"the recorder started", [this] { harness.keyEvents.press(fn); }, Phase::recording, stepSpring},
        // Recognising passes too quickly to catch here: the recorder had nothing to hand out.
        {"the shortcut let go and no file came",
         [this] {
             harness.scheduler.advance(700); // held long enough to be a hold
             harness.keyEvents.release(fn);
         },
         Phase::done, stepSpring},
        {"cleared for the next test", [this] { view->liveTest().resetTest(); }, Phase::idle,
         SetupLiveTestMotion::immediate()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        // The phase may change only after further events have run, so the test waits for it
        // instead of reading it at once.
        ASSERT_TRUE(waitFor([this, &c] { return state().testPhase == c.phase; }));
        EXPECT_EQ(view->liveTest().lastPhaseChange().phase, c.phase);
        EXPECT_EQ(view->liveTest().lastPhaseChange().motion, c.motion);
        // Redraws now, so the fade exists before its state is checked.
        view->refresh();
        if (c.motion.isImmediate()) {
            expectAtRest(c.phase);
            continue;
        }
        ASSERT_EQ(fade()->state(), QAbstractAnimation::Running);
        EXPECT_EQ(fade()->duration(), c.motion.durationMs());
        at(fade(), 60);
        // An under-damped spring can go past 1 on its way, but an opacity cannot, so the expected
        // value is capped.
        EXPECT_NEAR(opacity(c.phase), std::min<qreal>(1, c.motion.progress(0.06)), 1e-9);
        toEnd(fade());
        expectAtRest(c.phase);
    }
}

TEST(SetupLiveTestWaveformTest, BarsFollowTheLevelAlongTheirSpring)
{
    WaveformView waveform;
    waveform.show();
    auto* spring = waveform.findChild<QVariantAnimation*>(QStringLiteral("levelSpring"));
    ASSERT_TRUE(spring);
    EXPECT_NE(spring->state(), QAbstractAnimation::Running);
    waveform.setAudioLevel(1.0f);
    ASSERT_EQ(spring->state(), QAbstractAnimation::Running);
    // Bar 4 (weight 1) goes from 4 to 24 points.
    for (const int ms : {0, 80, 150, 30}) {
        SCOPED_TRACE(ms);
        // The last time goes back to 30 ms, which leaves the bar still rising quickly for the
        // takeover below.
        spring->setCurrentTime(ms);
        EXPECT_NEAR(waveform.shownBarHeight(4),
                    4 + 20 * ZerbKorvelTheme::Motion::springProgress(ms / 1000.0, WaveformView::springResponse,
                                                                     WaveformView::springDampingFraction),
                    1e-9);
    }
    // A new level midway takes over from where the bars are, without a jump.
    const qreal before = waveform.shownBarHeight(4);
    waveform.setAudioLevel(0.0f);
    // Read before the spring is moved on: the new level must not change the height by itself.
    EXPECT_NEAR(waveform.shownBarHeight(4), before, 1e-9);
    spring->setCurrentTime(5);
    // Still rising at first: the bar keeps the speed it had.
    EXPECT_GT(waveform.shownBarHeight(4), before);
    spring->setCurrentTime(spring->duration());
    EXPECT_NE(spring->state(), QAbstractAnimation::Running);
    // At the end of the spring the heights are compared exactly, so no small rest of the old
    // movement may remain.
    for (int i = 0; i < WaveformView::barCount; ++i)
        EXPECT_EQ(waveform.shownBarHeight(i), WaveformView::barHeight(i, 0.0f)) << i;

    // Off screen the bars take the level at once and nothing runs.
    waveform.hide();
    waveform.setAudioLevel(0.5f);
    EXPECT_NE(spring->state(), QAbstractAnimation::Running);
    EXPECT_EQ(waveform.shownBarHeight(4), WaveformView::barHeight(4, 0.5f));
}

TEST(SetupLiveTestWaveformTest, ThePulseMovesTheBarsOnTheClockOnlyWhileShown)
{
    // The pulse written out: w = 0.2 × (0.5 + 0.5 × sin(6.2 t − 0.78 i)), bars 4 + 20 × amp pt.
    const double weights[] = {0.35, 0.55, 0.75, 0.9, 1.0, 0.9, 0.75, 0.55, 0.35};
    // The pulse w, from 0 to 0.2, is added to a base that depends on the level. For bar 4 at level
    // 1 the amplitude runs from 0.74 to 0.94, which gives 18.8 to 22.8 points.
    const auto expected = [&](int i, float level, double t) {
        const double e = std::min(std::max(double(level), 0.0) * weights[i], 1.0);
        const double w = 0.2 * (0.5 + 0.5 * std::sin(6.2 * t - 0.78 * i));
        return 4 + 20 * std::min(e * (0.74 + w) + (1 - e) * (0.04 + w), 1.0);
    };
    // The widget's clock reads this variable by reference, so adding to it is all it takes to let
    // time pass.
    double now = 1000.0;
    WaveformView pulsing(nullptr, true);
    WaveformViewTestAccess::useClock(pulsing, [&] { return now; });
    QTimer* timer = WaveformViewTestAccess::pulseTimer(pulsing);
    ASSERT_TRUE(timer);
    // Having a pulse is not enough for the timer to run; it starts when the view is shown.
    EXPECT_FALSE(timer->isActive());
    pulsing.show();
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 33);

    for (const float level : {0.0f, 1.0f}) {
        SCOPED_TRACE(level);
        pulsing.setAudioLevel(level);
        // Setting a level on a visible view starts the spring, while the formula above is for a
        // level that has arrived, so the spring is ended first.
        pulsing.findChild<QVariantAnimation*>(QStringLiteral("levelSpring"))->stop();
        qreal low = 100, high = 0;
        // 40 frames at 30 per second cover 1.33 s, more than one full cycle of 2π / 6.2, about
        // 1.01 s.
        for (int frame = 0; frame < 40; ++frame) {
            now += 1.0 / 30;
            WaveformViewTestAccess::frame(pulsing);
            for (int i = 0; i < WaveformView::barCount; ++i)
                EXPECT_NEAR(pulsing.shownBarHeight(i), expected(i, level, now), 1e-9) << frame << " bar " << i;
            // One bar is enough: w is added whole at any level, so each bar swings by 20 × 0.2 = 4
            // points, and sampled frames may miss a little of that.
            low = std::min(low, pulsing.shownBarHeight(0));
            high = std::max(high, pulsing.shownBarHeight(0));
        }
        // Over a cycle the bars really move (silent bars between 4.8 and 8.8 pt).
        EXPECT_GT(high - low, 3.0);
    }

    // Hidden, nothing runs.
    pulsing.hide();
    EXPECT_FALSE(timer->isActive());

    // The plain meter has no pulse timer and stays still whatever the clock reads.
    WaveformView plain;
    WaveformViewTestAccess::useClock(plain, [&] { return now; });
    EXPECT_FALSE(WaveformViewTestAccess::pulseTimer(plain));
    plain.show();
    plain.setAudioLevel(1.0f);
    // Far beyond the spring's duration, which Qt cuts to its end, so the bars are at their final
    // height.
    plain.findChild<QVariantAnimation*>(QStringLiteral("levelSpring"))->setCurrentTime(10000);
    // The clock moves between the rounds but the expected heights do not: bar 0 stays at 4 + 20 ×
    // 0.35 = 11 and bar 4 at 24.
    for (const double step : {0.0, 0.3, 0.7}) {
        now += step;
        for (int i = 0; i < WaveformView::barCount; ++i)
            EXPECT_NEAR(plain.shownBarHeight(i), 4 + 20 * std::min(weights[i], 1.0), 1e-9) << i;
    }
}
