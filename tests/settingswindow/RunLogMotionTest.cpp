// The run log's motion: a card's details growing and fading in and out, a deleted card
// shrinking away while the others keep their state; and a render of an expanded run.
#include "RunLogFixture.h"
#include "support/AppLook.h"
#include "support/LayoutCheck.h"
#include "ui/SettingsStyle.h"
#include "ui/ZerbKorvelTheme.h"

#include <QCoreApplication>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Runs with long texts, so the details are much taller than the header row.
struct MotionFixture : RunLogFixture {
    // Hides the base's card(int), which is why startWithOneRun() has to name RunLogFixture to call
    // it.
    RunLogEntryView* card = nullptr;
    // The card's height at rest before any expansion; the tests add the shown part of the details
    // to it.
    int collapsedHeight = 0;

    // Must run before the helpers below, as they dereference `card`.
    void startWithOneRun()
    {
        PipelineHistoryItem::Fields fields = run("cleaned words");
        fields.customVocabulary = "alpha, beta";
        start({fields});
        card = RunLogFixture::card(0);
        collapsedHeight = card->height();
    }
    QVariantAnimation* expansion() const { return CardAccess::expansion(*card); }
    // Degrees the chevron is turned: 0 when collapsed, 90 when expanded.
    qreal rotation() const { return button(card, "runLogExpand")->property("rotation").toDouble(); }
    // Opacity of the details, or -1 when they carry no effect, a value no opacity check can match.
    // The details must exist, so call it only between the start of an expansion and the end of a
    // collapse.
    qreal fade() const
    {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(CardAccess::reveal(*card)->graphicsEffect());
        return effect ? effect->opacity() : -1;
    }
    // The height the details would take at the card's width if nothing were clipped. It is
    // measured afresh on each call, so it follows a prompt being opened inside them.
    int fullDetailsHeight() const
    {
        QWidget* content = child(CardAccess::reveal(*card), "runLogRevealContent");
        return content->hasHeightForWidth() ? content->heightForWidth(card->width()) : content->sizeHint().height();
    }
    // Asks the clipped area what height it wants now, which can be read before the layouts have
    // applied it.
    int shownDetailsHeight() const { return CardAccess::reveal(*card)->heightForWidth(card->width()); }
};

// Expanding from rest. Rotation, opacity and height must all follow one eased value, first as
// reported and then, once the layouts have run, in the real geometry.
TEST(RunLogMotion, ExpandingTurnsTheChevronAndGrowsAndFadesInTheDetailsOnTheSmoothCurve)
{
    MotionFixture f;
    f.startWithOneRun();
    const ZerbKorvelTheme::Animation smooth = ZerbKorvelTheme::Motion::smooth();
    EXPECT_EQ(f.expansion()->duration(), smooth.durationMs);
    EXPECT_EQ(f.expansion()->easingCurve(), smooth.curve);
    EXPECT_EQ(CardAccess::reveal(*f.card), nullptr) << "no details while collapsed";
    EXPECT_TRUE(runningAnimations(f.view.get()).isEmpty());

    button(f.card, "runLogSummary")->click();
    EXPECT_TRUE(f.card->isExpanded());
    EXPECT_EQ(f.expansion()->state(), QAbstractAnimation::Running);
    ASSERT_NE(CardAccess::reveal(*f.card), nullptr) << "the details are built as the motion starts";
    const int full = f.fullDetailsHeight();
    // Tall enough that the one-pixel tolerances below still tell one point of the motion from
    // another.
    ASSERT_GT(full, 100);
    // Held still at each point, so the layouts can follow without the clock moving on.
    f.expansion()->pause();
    // Eased progress for these times is 0, 0.125, 0.5, 0.875 and almost 1. At 50 ms, for example,
    // the chevron stands at 11.25 degrees and an eighth of the details shows. The last step stops
    // at 199 because reaching 200 would end the animation.
    for (int ms : {0, 50, 100, 150, 199}) {
        f.expansion()->setCurrentTime(ms);
        SCOPED_TRACE(ms);
        EXPECT_NEAR(f.rotation(), 90 * eased(ms), 0.01);
        EXPECT_NEAR(f.fade(), eased(ms), 0.01);
        EXPECT_NEAR(f.shownDetailsHeight(), full * eased(ms), 1.0);
        // Up to here only wishes were compared; the widgets get their new heights when the layouts
        // run.
        settle();
        EXPECT_NEAR(CardAccess::reveal(*f.card)->height(), full * eased(ms), 1.0);
        EXPECT_NEAR(f.card->height(), f.collapsedHeight + full * eased(ms), 1.0);
    }
    f.expansion()->resume();
    finish(f.expansion());
    EXPECT_EQ(f.expansion()->state(), QAbstractAnimation::Stopped);
    settle();
    EXPECT_EQ(f.rotation(), 90);
    EXPECT_FALSE(CardAccess::reveal(*f.card)->graphicsEffect()->isEnabled()) << "no off-screen layer at rest";
    // At rest the heights must match exactly, with no rounding tolerance left over from the
    // motion.
    EXPECT_EQ(f.card->height(), f.collapsedHeight + f.fullDetailsHeight());
    EXPECT_EQ(CardAccess::reveal(*f.card)->height(), f.fullDetailsHeight());
    EXPECT_TRUE(child(f.card, "runLogDetails")->isVisible());
    EXPECT_TRUE(runningAnimations(f.view.get()).isEmpty());

    // A disclosure opened at rest grows the shown area with it.
    const int before = f.card->height();
    // Opens a prompt after the motion has stopped. The shown area must take the newly measured
    // height and not stay at the one it reached when the expansion ended.
    child<QAbstractButton>(child(f.card, "contextPrompt"), "promptToggle")->click();
    settle();
    EXPECT_GT(f.card->height(), before);
    EXPECT_EQ(f.card->height(), f.collapsedHeight + f.fullDetailsHeight());
}

// Collapsing plays the same animation backwards, and the details are destroyed only when it
// arrives at 0.
TEST(RunLogMotion, CollapsingEndsWithTheDetailsGoneAndNothingRunning)
{
    MotionFixture f;
    f.startWithOneRun();
    button(f.card, "runLogExpand")->click();
    finishMotion(f.view.get());
    // Taken while fully expanded, as the reference for the shrinking heights; the details will be
    // gone at the end.
    const int full = f.fullDetailsHeight();

    button(f.card, "runLogExpand")->click();
    EXPECT_FALSE(f.card->isExpanded());
    EXPECT_EQ(f.expansion()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(f.expansion()->direction(), QAbstractAnimation::Backward);
    f.expansion()->pause();
    // The time is a position on the curve and not time since the click, so 150 ms means 0.875 in
    // this direction too: 78.75 degrees and seven eighths of the details.
    f.expansion()->setCurrentTime(150);
    settle();
    EXPECT_NEAR(f.rotation(), 90 * eased(150), 0.01);
    EXPECT_NEAR(f.card->height(), f.collapsedHeight + full * eased(150), 1.0);
    EXPECT_NE(f.card->findChild<QWidget*>("runLogDetails"), nullptr) << "the details stay while they shrink";
    f.expansion()->resume();

    // finish() looks at the direction, so here it moves to time 0.
    finish(f.expansion());
    settle();
    EXPECT_EQ(f.expansion()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(f.rotation(), 0);
    EXPECT_EQ(CardAccess::reveal(*f.card), nullptr);
    EXPECT_EQ(f.card->findChild<QWidget*>("runLogDetails"), nullptr);
    EXPECT_EQ(f.card->height(), f.collapsedHeight);
    EXPECT_TRUE(runningAnimations(f.view.get()).isEmpty());
}

// Reversing halfway must continue from the current position, in both directions.
TEST(RunLogMotion, AToggleWhileMovingTurnsBackFromWhereItIs)
{
    MotionFixture f;
    f.startWithOneRun();
    button(f.card, "runLogExpand")->click();
    // The motion is left running, but nothing enters the event loop before the last finish(), so
    // exact times can be compared. At 60 ms the eased value is 0.18, which puts the chevron at
    // 16.2 degrees.
    f.expansion()->setCurrentTime(60);
    const qreal midway = f.rotation();
    const int shown = f.shownDetailsHeight();
    ASSERT_GT(midway, 0);

    button(f.card, "runLogExpand")->click(); // back, before the details are fully out
    EXPECT_FALSE(f.card->isExpanded());
    EXPECT_EQ(f.expansion()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(f.expansion()->currentTime(), 60) << "no jump to either end";
    EXPECT_EQ(f.rotation(), midway);
    EXPECT_EQ(f.shownDetailsHeight(), shown);
    // Steps further back: 30 ms gives 0.045, or about 4 degrees.
    f.expansion()->setCurrentTime(30);
    EXPECT_NEAR(f.rotation(), 90 * eased(30), 0.01);

    // The summary row and the chevron work the same toggle, so either one can turn the other's
    // motion round.
    button(f.card, "runLogSummary")->click(); // and out again
    EXPECT_TRUE(f.card->isExpanded());
    EXPECT_EQ(f.expansion()->currentTime(), 30);
    finish(f.expansion());
    settle();
    EXPECT_EQ(f.rotation(), 90);
    EXPECT_NE(f.card->findChild<QWidget*>("runLogDetails"), nullptr);
    EXPECT_EQ(f.card->height(), f.collapsedHeight + f.fullDetailsHeight());
    EXPECT_TRUE(runningAnimations(f.view.get()).isEmpty());
}

// Three runs, newest first: the middle one goes, the first is expanded with a prompt shown.
struct DeleteFixture : RunLogFixture {
    PipelineHistoryItem::Fields first = run("first");
    PipelineHistoryItem::Fields middle = run("middle", "Error: upload failed");
    PipelineHistoryItem::Fields last = run("last");
    // The view owns the cards. The middle one is destroyed when its removal ends, so `middleCard`
    // must not be used after that.
    RunLogEntryView* firstCard = nullptr;
    RunLogEntryView* middleCard = nullptr;
    RunLogEntryView* lastCard = nullptr;

    // Call once, before anything else; it leaves the first card expanded with a prompt open and no
    // animation running, so that later motion belongs to the test's own action.
    AppState& startThree()
    {
        // One and two minutes earlier than the first run, which fixes the order newest first:
        // 09:05:03, 09:04:03, 09:03:03.
        middle.timestamp = first.timestamp.addSecs(-60);
        // Writes a real file, so a test can see it disappear together with the run.
        middle.audioFileName = saveAudio("middle.wav");
        last.timestamp = first.timestamp.addSecs(-120);
        AppState& state = start({first, middle, last});
        firstCard = view->entry(first.id);
        middleCard = view->entry(middle.id);
        lastCard = view->entry(last.id);
        button(firstCard, "runLogExpand")->click();
        // The expansion has to end before the prompt is opened, so that the layout is settled when
        // a test starts measuring.
        finishMotion(view.get());
        child<QAbstractButton>(child(firstCard, "postProcessingPrompt"), "promptToggle")->click();
        settle();
        return state;
    }
    // Finds the animation by object name; the result is null when the card has none, so tests
    // assert it before use.
    QVariantAnimation* removal(RunLogEntryView* card) const
    {
        return card->findChild<QVariantAnimation*>("runLogRemoval");
    }
};

// The run and its file go at once, while the card lives on outside entries() until its motion
// ends.
TEST(RunLogMotion, ADeletedCardShrinksAndFadesAwayWhileTheOthersKeepTheirState)
{
    DeleteFixture f;
    AppState& state = f.startThree();
    // The full height, read before the click starts to shrink the card.
    const int height = f.middleCard->height();
    // Becomes null when the card is destroyed, which a plain pointer could not show.
    const QPointer<RunLogEntryView> going(f.middleCard);

    button(f.middleCard, "runLogDelete")->click();
    EXPECT_EQ(state.pipelineHistory().size(), 2) << "deleted at once";
    EXPECT_FALSE(QFile::exists(AudioStorage::audioStorageDirectory() + "/middle.wav"));
    EXPECT_EQ(f.view->entries(), (QList<RunLogEntryView*>{f.firstCard, f.lastCard}));
    EXPECT_EQ(f.view->entry(f.middle.id), nullptr);
    ASSERT_EQ(RunLogViewTestAccess::leaving(*f.view), QList<RunLogEntryView*>{f.middleCard});
    EXPECT_TRUE(f.middleCard->isLeaving());
    QVariantAnimation* removal = f.removal(f.middleCard);
    ASSERT_NE(removal, nullptr);
    EXPECT_EQ(removal->state(), QAbstractAnimation::Running);
    EXPECT_EQ(removal->duration(), ZerbKorvelTheme::Motion::smooth().durationMs);
    EXPECT_EQ(removal->easingCurve(), ZerbKorvelTheme::Motion::smooth().curve);

    removal->pause();
    // A quarter of the way gives an eased 0.125, so the card keeps 0.875 of its height and of its
    // opacity.
    removal->setCurrentTime(50);
    settle();
    EXPECT_NEAR(f.middleCard->height(), height * (1 - eased(50)), 1.0);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(f.middleCard->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_NEAR(fade->opacity(), 1 - eased(50), 0.01);
    // It shrinks in its own place, between the cards around it.
    EXPECT_GT(f.middleCard->y(), f.firstCard->y());
    EXPECT_LT(f.middleCard->y(), f.lastCard->y());
    // The 12 pixel gap below the card stays whole while it shrinks; the check after the removal
    // finds one such gap between the two remaining cards.
    EXPECT_EQ(f.lastCard->y(), f.middleCard->y() + f.middleCard->height() + 12);

    removal->resume();
    finish(removal);
    // Objects handed to deleteLater() go only when their DeferredDelete event is delivered, so it
    // is forced here before looking at the pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    EXPECT_TRUE(going.isNull()) << "the card is gone once it has shrunk away";
    EXPECT_TRUE(RunLogViewTestAccess::leaving(*f.view).isEmpty());
    EXPECT_EQ(f.view->entries(), (QList<RunLogEntryView*>{f.firstCard, f.lastCard}));
    EXPECT_TRUE(f.firstCard->isExpanded());
    EXPECT_NE(CardAccess::reveal(*f.firstCard), nullptr);
    EXPECT_TRUE(child(child(f.firstCard, "postProcessingPrompt"), "promptText")->isVisible());
    EXPECT_FALSE(f.lastCard->isExpanded());
    EXPECT_EQ(f.lastCard->y(), f.firstCard->y() + f.firstCard->height() + 12);
    EXPECT_TRUE(runningAnimations(f.view.get()).isEmpty());
}

// Tries both ways to press an icon on a leaving card: through the window, where the pointer must
// miss it, and directly, where the press arrives but must have no effect.
TEST(RunLogMotion, ACardOnItsWayOutTakesNoFurtherPresses)
{
    DeleteFixture f;
    AppState& state = f.startThree();
    QAbstractButton* trash = button(f.middleCard, "runLogDelete");
    QAbstractButton* retry = button(f.middleCard, "runLogRetry");
    // If the icon were hidden from the start, a click that misses it would prove nothing.
    ASSERT_TRUE(retry->isVisible());
    trash->click();
    QVariantAnimation* removal = f.removal(f.middleCard);
    ASSERT_NE(removal, nullptr);
    removal->pause(); // held still while the presses go through the event loop
    // At 40 ms the eased value is 0.08, so the card still has 92 percent of its height and the
    // icons are still there to be aimed at.
    removal->setCurrentTime(40);

    // The pointer goes through the card: its icons no longer take clicks.
    int presses = 0;
    QObject::connect(trash, &QAbstractButton::clicked, [&] { ++presses; });
    QObject::connect(retry, &QAbstractButton::clicked, [&] { ++presses; });
    QWindow* window = f.view->windowHandle();
    ASSERT_NE(window, nullptr);
    // Sends the click to the window and not to the icon, so Qt's own search for the widget under
    // the pointer decides who gets it. The view is the top-level widget, so its coordinates are
    // the window's.
    auto clickThroughWindow = [&](QAbstractButton* icon) {
        QTest::mouseClick(window, Qt::LeftButton, {}, icon->mapTo(f.view.get(), icon->rect().center()));
    };
    int copies = 0;
    QObject::connect(button(f.lastCard, "runLogCopy"), &QAbstractButton::clicked, [&] { ++copies; });
    // A control: it shows that the mapping and delivery work, so that zero presses afterwards
    // means the card was passed over.
    clickThroughWindow(button(f.lastCard, "runLogCopy"));
    ASSERT_EQ(copies, 1) << "a click through the window reaches a listed card";
    clickThroughWindow(trash);
    clickThroughWindow(retry);
    EXPECT_EQ(presses, 0);
    // Pressed anyway (from the keyboard), delete and retry of the gone run do nothing.
    trash->click();
    retry->click();
    // click() skips the search under the pointer, so both signals were sent; the checks that
    // follow show that nothing acted on them.
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(removal->currentTime(), 40) << "the motion is not started over";
    EXPECT_TRUE(state.retryingItemIDs().isEmpty()) << "a deleted run is not transcribed again";
    EXPECT_FALSE(state.errorMessage().has_value()) << state.errorMessage().value_or("").toStdString();
    EXPECT_EQ(state.pipelineHistory().size(), 2);
    EXPECT_EQ(f.view->entries(), (QList<RunLogEntryView*>{f.firstCard, f.lastCard}));

    removal->resume();
    finishMotion(f.view.get());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.view->entries(), (QList<RunLogEntryView*>{f.firstCard, f.lastCard}));
    EXPECT_TRUE(f.firstCard->isExpanded());
    EXPECT_TRUE(runningAnimations(f.view.get()).isEmpty());
}

// Clearing must not wait for a removal already under way: the leaving card goes together with the
// listed ones.
TEST(RunLogMotion, ClearingWhileACardLeavesEmptiesTheListAtOnce)
{
    DeleteFixture f;
    AppState& state = f.startThree();
    const QPointer<RunLogEntryView> going(f.middleCard);
    button(f.middleCard, "runLogDelete")->click();
    ASSERT_EQ(RunLogViewTestAccess::leaving(*f.view).size(), 1);

    f.view->clearButton()->click();
    EXPECT_TRUE(state.pipelineHistory().isEmpty());
    EXPECT_TRUE(RunLogViewTestAccess::leaving(*f.view).isEmpty());
    EXPECT_TRUE(f.view->entries().isEmpty());
    // Checked before the deferred deletes are delivered, so the motion must have ended by itself
    // and not merely through the card's destruction.
    EXPECT_TRUE(runningAnimations(f.view.get()).isEmpty()) << "nothing moves in the emptied list";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(going.isNull());
    EXPECT_TRUE(f.view->findChildren<RunLogEntryView*>().isEmpty());
    EXPECT_TRUE(child(f.view.get(), "runLogEmpty")->isVisible());
}

// ----- Render

TEST(RunLogRender, AnExpandedFailedRunRendersToAPng)
{
    // Declared before the fixture and so destroyed after it, which keeps the look in place for the
    // whole life of the window.
    const ScopedAppLook look;
    RunLogFixture f;
    PipelineHistoryItem::Fields failed = run("A cleaned transcript that is long enough to be cut at the end of "
                                             "its single line in the summary row of the card, since it goes on "
                                             "and on well past the width of the window",
                                             "Error: upload failed");
    failed.audioFileName = f.saveAudio("render.wav");
    failed.customVocabulary = "Kubernetes, gRPC; ЗербКорвел";
    failed.contextScreenshotDataURL = jpegDataURL(320, 180);
    PipelineHistoryItem::Fields fine = run("Another run");
    fine.timestamp = failed.timestamp.addSecs(-3600);
    // The fake backend is keyed by the full path. 75.9 seconds is shown as 1:15, so the fraction
    // is cut off and not rounded up to 1:16.
    f.audio.lengths.insert(AudioStorage::audioStorageDirectory() + "/render.wav", 75.9);
    f.start({failed, fine});
    RunLogEntryView* card = f.view->entry(failed.id);
    button(card, "runLogExpand")->click();
    // Resized before the motion is finished, so the one settling pass covers both the new size and
    // the opened details.
    f.view->resize(760, 1100);
    finishMotion(f.view.get());

    const QImage image = f.view->grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QString folder = QStringLiteral(ZK_RENDER_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(image.save(folder + "/runLog-expanded.png"));
    LayoutCheck::expectClean(*f.view, QStringLiteral("expanded run"));

    // The image is in device pixels and widget positions are in logical ones: at a ratio of 2, the
    // point (10, 5) is read at (20, 10).
    const qreal ratio = image.devicePixelRatio();
    auto at = [&](const QWidget* widget, QPoint point) {
        const QPoint p = widget->mapTo(f.view.get(), point);
        return image.pixelColor(int(p.x() * ratio), int(p.y() * ratio));
    };
    // The failed card's outline is red; the other card's is grey.
    const QColor failedEdge = at(card, QPoint(card->width() / 2, 0));
    // Comparing channels and not an exact colour leaves room for blending: a clear lead of red
    // over green means red, nearly equal channels mean grey.
    EXPECT_GT(failedEdge.red(), failedEdge.green() + 20) << failedEdge.name().toStdString();
    RunLogEntryView* fineCard = f.view->entry(fine.id);
    const QColor fineEdge = at(fineCard, QPoint(fineCard->width() / 2, 0));
    EXPECT_LT(std::abs(fineEdge.red() - fineEdge.green()), 20) << fineEdge.name().toStdString();
    // The step badges are filled with the accent colour, the screenshot shows its pixels.
    QWidget* badge = child(child(card, "pipelineStep1"), "stepBadge");
    const QColor accent = SettingsStyle::systemAccent(f.view->palette());
    // A point near the left edge of the badge, away from its middle. Only the hue is compared, so
    // a lighter or darker shade of the accent still passes.
    const QColor badgeFill = at(badge, QPoint(3, 10));
    EXPECT_LT(std::abs(badgeFill.hue() - accent.hue()), 12) << badgeFill.name().toStdString();
    const QColor shot = at(child(card, "runLogScreenshot"), QPoint(20, 20));
    // jpegDataURL() fills the picture with red 30, green 120 and blue 200; the margin of 20 allows
    // for JPEG loss.
    EXPECT_NEAR(shot.blue(), 200, 20);
    EXPECT_NEAR(shot.red(), 30, 20);
    // The summary's text and the prompt toggle keep their own colours inside their buttons.
    EXPECT_EQ(child(card, "runLogTranscript")->foregroundRole(), QPalette::WindowText);
    EXPECT_EQ(child(card, "promptToggleText")->foregroundRole(), QPalette::WindowText);
    // A long text stays on one line, cut at the tail.
    EXPECT_TRUE(child<QLabel>(card, "runLogTranscript")->text().endsWith(QChar(0x2026)));
    // The duration of the audio is shown beside the bar.
    EXPECT_EQ(child<QLabel>(card, "audioPlayerTime")->text(), "0:00 / 1:15");
}

} // namespace
