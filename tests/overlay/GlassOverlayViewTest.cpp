// Offscreen renders of every phase in both looks, checked by pixel probes (and kept as
// PNGs under the build folder's renders/overlay/ to look at); the redraw timer; clicks.
#include "OverlayTestAccess.h"

#include "overlay/GlassOverlayView.h"
#include "overlay/RecordingOverlayState.h"
#include "support/AppLook.h"
#include "support/LayoutCheck.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

using Access = GlassOverlayViewTestAccess;
using Mode = RecordingTriggerMode;

namespace {

// The value is exact in binary floating point, so adding 3 later moves the frozen clock by
// precisely three seconds.
constexpr double kT0 = 800000000.25; // an instant in 2026 on the overlay's clock

// One case to render. The tests fill it by position, so the order of the fields matters: giving a
// version means spelling out the five values before it. With nothing given it is the compact look,
// recording in hold mode at level 0.
struct Setup {
    OverlayPhase phase = OverlayPhase::recording;
    bool compact = true;
    Mode mode = Mode::hold;
    bool command = false;
    float level = 0;
    QString version;
};

// Builds a state and a view, draws the view once into an image and offers pixel probes on it. The
// callbacks capture this object's address, so each test builds it in place and reads the click
// counters from the same object.
class Rendered {
public:
    explicit Rendered(const Setup& setup, const char* name = nullptr)
        : view(
              state, [this] { ++stops; }, [this] { ++updates; })
    {
        state.setIsCompact(setup.compact);
        state.setPhase(setup.phase);
        state.setRecordingTriggerMode(setup.mode);
        state.setIsCommandMode(setup.command);
        state.setUpdateVersion(setup.version);
        view.resize(GlassOverlayView::panelSize(setup.compact));
        // The clock is frozen before the level is set, so the level change happens at kT0 and the
        // second freeze shows it three seconds later. Fixed instants also make two renders
        // comparable pixel by pixel.
        Access::freezeTime(view, kT0);
        state.setAudioLevel(setup.level);
        // Long after the level moved: the bars' spring has settled.
        Access::freezeTime(view, kT0 + 3);
        image = QImage(view.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory. After this fill, whatever the view leaves
        // unpainted keeps alpha 0, which the card frame test relies on.
        image.fill(Qt::transparent);
        // The view alone, as a panel or a preview would show it, without a window background.
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Only named renders are written to disk. The probes read the image in memory, so the PNG
        // has no bearing on a test's result.
        if (name) {
            const QString dir = QStringLiteral(ZK_RENDER_DIR);
            QDir().mkpath(dir);
            image.save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
        }
    }

    // Coordinates are pixels of the whole panel, outer padding included, and must lie inside the
    // image.
    QColor at(int x, int y) const { return image.pixelColor(x, y); }
    // Close to the brand's deep terracotta.
    bool deep(int x, int y) const
    {
        const QColor c = at(x, y);
        const QColor d = ZerbKorvelTheme::terracottaDeep();
        // Each channel may be off by up to 29. The alpha limit leaves out translucent pixels, and
        // a bar's edge blended far enough into the cream no longer counts, which keeps
        // neighbouring bars apart in the run counts.
        return c.alpha() > 240 && std::abs(c.red() - d.red()) < 30 && std::abs(c.green() - d.green()) < 30 &&
               std::abs(c.blue() - d.blue()) < 30;
    }
    // Visibly darker than the card's cream, in any colour.
    bool marked(int x, int y) const { return at(x, y).alpha() > 240 && at(x, y).green() < 200; }
    // The green limits of this probe and of marked() do not overlap: above 205 here, below 200
    // there. No pixel can be both card and mark, and one between the two is neither.
    bool card(int x, int y) const
    {
        const QColor c = at(x, y);
        return c.alpha() > 240 && c.red() > 225 && c.green() > 205 && c.blue() > 180;
    }
    // Runs of deep pixels along a row, from x0 to x1.
    int deepRuns(int y, int x0, int x1) const
    {
        // Counts the steps from not deep to deep. Deep pixels at 44, 45 and 50 give two runs; one
        // starting right at x0 counts, x1 itself is not looked at, and shapes that touch count as
        // one.
        int runs = 0;
        bool in = false;
        for (int x = x0; x < x1; ++x) {
            const bool d = deep(x, y);
            runs += d && !in ? 1 : 0;
            in = d;
        }
        return runs;
    }
    // The same count with the looser probe, for shapes that need not have the deep brand colour,
    // such as the transcribing dots.
    int markedRuns(int y, int x0, int x1) const
    {
        int runs = 0;
        bool in = false;
        for (int x = x0; x < x1; ++x) {
            const bool d = marked(x, y);
            runs += d && !in ? 1 : 0;
            in = d;
        }
        return runs;
    }
    // The tallest column of deep pixels between x0 and x1.
    int tallestDeepColumn(int x0, int x1) const
    {
        // Adds up the deep pixels over the full image height, whether or not they join, so the
        // range from x0 to x1 must hold nothing deep but the bars.
        int best = 0;
        for (int x = x0; x < x1; ++x) {
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                count += deep(x, y) ? 1 : 0;
            best = std::max(best, count);
        }
        return best;
    }
    QImage region(const QRect& r) const { return image.copy(r); }
    int markedCount(const QRect& r) const
    {
        // QRect's right() and bottom() are the last pixels inside it, hence the inclusive loops: a
        // rectangle at 86 with width 130 covers 86 to 215.
        int count = 0;
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                count += marked(x, y) ? 1 : 0;
        return count;
    }

    // Members are built in the order of declaration. The state must come before the view, which
    // takes it in its constructor, and on destruction the view goes first.
    RecordingOverlayState state;
    int stops = 0;
    int updates = 0;
    GlassOverlayView view;
    QImage image;
};

} // namespace

TEST(GlassOverlayViewRender, CardFrameInBothLooks)
{
    for (const bool compact : {true, false}) {
        SCOPED_TRACE(compact);
        const Rendered r({OverlayPhase::feedback, compact}, compact ? "frame-compact" : "frame-card");
        const QSize size = GlassOverlayView::panelSize(compact);
        EXPECT_EQ(r.image.size(), size);
        // Outside the card, in the outer padding and beyond the rounded corners: clear.
        const int h = compact ? 4 : 14, v = compact ? 2 : 10;
        EXPECT_EQ(r.at(0, size.height() / 2).alpha(), 0);
        // The last padding column before the card, x = 3 in the compact look and 13 in the card
        // look, must still be fully clear.
        EXPECT_EQ(r.at(h - 1, size.height() / 2).alpha(), 0);
        EXPECT_EQ(r.at(size.width() / 2, v - 1).alpha(), 0);
        // This point, (6, 4) in the compact look, lies inside the card's bounding rectangle, so
        // only the rounding of the corner can leave it clear.
        EXPECT_EQ(r.at(h + 2, v + 2).alpha(), 0) << "the corner is rounded";
        // Inside: the cream card, opaque.
        EXPECT_TRUE(r.card(size.width() - h - 30, size.height() / 2));
        EXPECT_TRUE(r.card(size.width() / 2 + 40, v + 4));
        EXPECT_EQ(r.view.cardRect(), QRectF(h, v, size.width() - 2 * h, size.height() - 2 * v));
    }
}

TEST(GlassOverlayViewRender, RecordingWaveformBarsAndStopButton)
{
    struct Row {
        const char* name;
        bool compact;
        Mode mode;
        int barCount;
        int waveFrom, waveTo; // where the bars may stand
        QPoint stopProbe;     // inside the stop button's circle, clear of the bars
    };
    // Toggle mode makes room for the stop button. The compact bars must then end 28 pixels earlier
    // (178 instead of 206), and the card's whole range moves left by 44 (268 to 224, 352 to 308).
    const Row rows[] = {
        {"recording-compact-hold", true, Mode::hold, 9, 44, 206, {190, 19}},
        {"recording-compact-toggle", true, Mode::toggle, 9, 44, 178, {190, 19}},
        {"recording-card-hold", false, Mode::hold, 12, 268, 352, {336, 34}},
        {"recording-card-toggle", false, Mode::toggle, 12, 224, 308, {336, 34}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Rendered r({OverlayPhase::recording, row.compact, row.mode}, row.name);
        const int cy = r.image.height() / 2;
        // The middle row is meant to cross every bar once, so the number of runs equals the number
        // of bars as long as there is a gap between neighbours.
        EXPECT_EQ(r.deepRuns(cy, row.waveFrom, row.waveTo), row.barCount);
        // One probe serves both modes. In hold mode it lies within the range of the bars, so it
        // has to fall into a gap between two of them to read as not deep.
        EXPECT_EQ(r.deep(row.stopProbe.x(), row.stopProbe.y()), row.mode == Mode::toggle);
        // The mic mark stands at the leading end.
        EXPECT_TRUE(r.deep(row.compact ? 17 : 31, cy));
    }
}

TEST(GlassOverlayViewRender, TheLevelRaisesTheBars)
{
    for (const bool compact : {true, false}) {
        SCOPED_TRACE(compact);
        const int from = compact ? 44 : 268, to = compact ? 206 : 352;
        const Rendered silent({OverlayPhase::recording, compact, Mode::hold, false, 0});
        const Rendered loud({OverlayPhase::recording, compact, Mode::hold, false, 1},
                            compact ? "recording-compact-loud" : "recording-card-loud");
        const Rendered over({OverlayPhase::recording, compact, Mode::hold, false, 25});
        const int maxHeight = compact ? 18 : 28;
        // The limits grow from a base of 3 towards maxHeight, with a pixel of slack. For silence
        // that is at most int(5.52) + 1 = 6 in the compact look and int(7.2) + 1 = 8 in the card
        // look.
        EXPECT_LE(silent.tallestDeepColumn(from, to), int(3 + (maxHeight - 3) * 0.168) + 1);
        // At full level at least one column must reach int(13.5) - 1 = 12 pixels compact and
        // int(20.5) - 1 = 19 in the card look, well clear of the silent limits.
        EXPECT_GE(loud.tallestDeepColumn(from, to), int(3 + (maxHeight - 3) * 0.7) - 1);
        EXPECT_LE(over.tallestDeepColumn(from, to), maxHeight + 1) << "a level above one stays inside the bars";
    }
}

TEST(GlassOverlayViewRender, TranscribingShowsThreeDots)
{
    struct Row {
        const char* name;
        bool compact;
        int dotsFrom, dotsTo;
    };
    // The ranges take in only the trailing end, so that letters of the text are not counted as
    // dots.
    const Row rows[] = {{"transcribing-compact", true, 170, 206}, {"transcribing-card", false, 296, 352}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Rendered r({OverlayPhase::transcribing, row.compact}, row.name);
        const int cy = r.image.height() / 2;
        EXPECT_EQ(r.markedRuns(cy, row.dotsFrom, row.dotsTo), 3);
        EXPECT_TRUE(r.deep(row.compact ? 17 : 31, cy)) << "the mic mark";
        // Text between the mark and the dots.
        const int textFrom = row.compact ? 46 : 86;
        // The box stops 8 pixels before the dots: 170 - 8 - 46 = 116 wide in the compact look, 296
        // - 8 - 86 = 202 in the card look. The count shows that some text is there, not which.
        EXPECT_GT(r.markedCount(QRect(textFrom, cy - 12, row.dotsFrom - 8 - textFrom, 24)), 40);
    }
}

TEST(GlassOverlayViewRender, FailureShowsTheBadgeAndNoMic)
{
    for (const bool compact : {true, false}) {
        SCOPED_TRACE(compact);
        const Rendered r({OverlayPhase::feedback, compact}, compact ? "feedback-compact" : "feedback-card");
        const int cy = r.image.height() / 2;
        const int left = compact ? 14 : 28;
        const int side = compact ? 20 : 36;
        // left + 3 is 17 or 31, the very column where the other phases must show the deep mic
        // mark.
        EXPECT_FALSE(r.deep(left + 3, cy)) << "a pale badge, not the mic mark";
        // The cross on the badge, in the brand colour.
        int cross = 0;
        for (int x = left; x < left + side; ++x)
            for (int y = cy - side / 2; y < cy + side / 2; ++y)
                cross += r.marked(x, y) ? 1 : 0;
        EXPECT_GT(cross, 6);
        // No waveform or dots on the trailing side.
        const int right = r.image.width() - left;
        // Uses the looser probe, so a leftover in any dark colour within the last 40 pixels fails,
        // not only one in the brand colour.
        EXPECT_EQ(r.markedRuns(cy, right - 40, right), 0);
    }
}

TEST(GlassOverlayViewRender, UpdatePillWithAndWithoutVersion)
{
    for (const bool compact : {true, false}) {
        SCOPED_TRACE(compact);
        const Rendered bare({OverlayPhase::updateAvailable, compact});
        // Differs from the bare render in the version alone; the clock stands at the same instant
        // in both, so any differing pixel comes from the version.
        const Rendered versioned({OverlayPhase::updateAvailable, compact, Mode::hold, false, 0, "2.4.1"},
                                 compact ? "update-compact" : "update-card");
        const int cy = versioned.image.height() / 2;
        const int left = compact ? 14 : 28;
        const int right = versioned.image.width() - left;
        EXPECT_TRUE(versioned.deep(left + 4, cy)) << "the filled badge";
        EXPECT_GT(versioned.markedCount(QRect(right - 14, cy - 7, 14, 14)), 3) << "the chevron";
        // Only the version line tells the two apart.
        EXPECT_NE(bare.image, versioned.image);
        // The badge and the first columns of the text area, x up to 53 compact or 67 in the card
        // look, must match exactly: a version may not shift or recolour the leading end.
        EXPECT_EQ(bare.region(QRect(0, 0, left + 40, bare.image.height())),
                  versioned.region(QRect(0, 0, left + 40, bare.image.height())));
    }
}

TEST(GlassOverlayViewRender, CommandModeChangesTheMicAndTheTitle)
{
    // scripts/install-deps.sh installs the icon font; without it the marks compared here
    // are not drawn at all.
    ASSERT_TRUE(SymbolIcons::fontAvailable()) << "the icon font (fonts-material-design-icons-iconfont) is missing";
    for (const OverlayPhase phase : {OverlayPhase::initializing, OverlayPhase::recording, OverlayPhase::transcribing}) {
        for (const bool compact : {true, false}) {
            SCOPED_TRACE(testing::Message() << int(phase) << " " << compact);
            const Rendered dictation({phase, compact});
            const Rendered command({phase, compact, Mode::hold, true});
            // These boxes enclose the leading mark. They end at x = 37 and 73, before the text, so
            // a changed title cannot pass for a changed mark.
            const QRect mark = compact ? QRect(12, 6, 26, 26) : QRect(26, 22, 48, 48);
            EXPECT_NE(dictation.region(mark), command.region(mark));
            // Starts 10 pixels after the mark and covers the upper half only, which keeps the
            // card's hint line out of the comparison.
            const QRect title(mark.right() + 10, 0, 90, dictation.image.height() / 2);
            const bool titleDiffers = dictation.region(title) != command.region(title);
            // Checks both directions: the title must change for a command in the recording card,
            // and must stay the same in the other phases and in the compact look.
            EXPECT_EQ(titleDiffers, phase == OverlayPhase::recording && !compact);
        }
    }
    const Rendered hold({OverlayPhase::recording, false, Mode::hold}, "recording-card-hold-hint");
    const Rendered toggle({OverlayPhase::recording, false, Mode::toggle});
    // Ends at x = 185, short of the toggle card's bars, which start at 224, so the difference
    // cannot come from the shifted waveform.
    const QRect hint(86, 48, 100, 16);
    EXPECT_NE(hold.region(hint), toggle.region(hint)) << "the hint follows the mode";
}

// Every phase and look shows the overlay's own texts whole: a hint may take a second line,
// but no instruction of the app ends in "…" where it goes on.
TEST(GlassOverlayViewRender, OwnTextsAreNeverCut)
{
    // Held in a named variable so that the look stays in force until the test ends, for every view
    // built below.
    const ScopedAppLook look;
    const QStringList ownTexts{QStringLiteral("Слушаю"),
                               QStringLiteral("Команда"),
                               QStringLiteral("нажми Стоп когда закончишь"),
                               QStringLiteral("отпусти клавишу — закончить"),
                               QStringLiteral("распознаю…"),
                               QStringLiteral("Распознаю…"),
                               QStringLiteral("превращаю голос в текст"),
                               QStringLiteral("не получилось"),
                               QStringLiteral("Не получилось"),
                               QStringLiteral("Попробуй ещё раз"),
                               QStringLiteral("Доступно обновление")};
    for (const OverlayPhase phase : {OverlayPhase::initializing, OverlayPhase::recording, OverlayPhase::transcribing,
                                     OverlayPhase::feedback, OverlayPhase::updateAvailable}) {
        for (const bool compact : {true, false}) {
            for (const Mode mode : {Mode::hold, Mode::toggle}) {
                for (const bool command : {false, true}) {
                    SCOPED_TRACE(testing::Message() << int(phase) << " compact " << compact << " toggle "
                                                    << (mode == Mode::toggle) << " command " << command);
                    // Each case runs without a version and with a long one, which puts the most
                    // strain on the width. Together the loops check 80 views.
                    for (const QString& version : {QString(), QStringLiteral("12.345.6789")}) {
                        // A fresh view for every case, so no fade or layout is carried over from
                        // the one before. It is not const because it gets a mask and is shown.
                        Rendered r({phase, compact, mode, command, 0, version});
                        // The panel shows the card only: what is painted past it is cut.
                        r.view.setMask(r.view.cardMask());
                        r.view.show();
                        LayoutCheck::expectClean(r.view, QStringLiteral("overlay"), ownTexts);
                        r.view.hide();
                    }
                }
            }
        }
    }
    // The toggle hint stands on two lines rather than one cut line.
    const Rendered toggle({OverlayPhase::recording, false, Mode::toggle}, "recording-card-toggle-hint");
    const int cy = toggle.image.height() / 2;
    // Looks at rows cy + 14 to cy + 25, below the hint's first line, and stops at x = 215, before
    // the bars at 224.
    EXPECT_GT(toggle.markedCount(QRect(86, cy + 14, 130, 12)), 20) << "the hint's second line";
}

TEST(GlassOverlayViewRender, InitializingInBothLooks)
{
    for (const bool compact : {true, false}) {
        SCOPED_TRACE(compact);
        const Rendered r({OverlayPhase::initializing, compact}, compact ? "initializing-compact" : "initializing-card");
        const int cy = r.image.height() / 2;
        const int right = r.image.width() - (compact ? 14 : 28);
        EXPECT_TRUE(r.deep(compact ? 17 : 31, cy)) << "the mic mark";
        // The activity ring at the trailing end.
        int ring = 0;
        // The box is the last 10 or 16 columns before the trailing inset. The text probe below
        // ends 30 pixels before that inset, so ring and text are never counted for each other.
        for (int x = right - (compact ? 10 : 16); x < right; ++x)
            for (int y = cy - 8; y <= cy + 8; ++y)
                ring += r.marked(x, y) ? 1 : 0;
        EXPECT_GT(ring, 4);
        const int textFrom = compact ? 46 : 86;
        EXPECT_GT(r.markedCount(QRect(textFrom, cy - 12, right - 30 - textFrom, 24)), 40) << "the text";
    }
}

TEST(GlassOverlayViewTimer, RunsOnlyWhileShownAndMoving)
{
    RecordingOverlayState state;
    // Empty callbacks will do here, since this test sends no clicks. Unlike the renders, it leaves
    // the clock running, because fades have to end by themselves.
    GlassOverlayView view(state, {}, {});
    view.resize(GlassOverlayView::panelSize(true));
    EXPECT_FALSE(Access::timer(view).isActive()) << "not shown";

    view.show();
    EXPECT_TRUE(Access::timer(view).isActive());
    // Integer division: 1000 / 18 gives 55 milliseconds, and 1000 / 30 below gives 33.
    EXPECT_EQ(Access::timer(view).interval(), 1000 / 18);

    // The card's stop button ripples at 30 frames a second.
    state.setIsCompact(false);
    state.setRecordingTriggerMode(Mode::toggle);
    // The interval is read only once no fade is under way. qWaitFor keeps the event loop running,
    // so the timer can fire while the test waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Access::isFadingBetweenPhases(view); }, 2000));
    EXPECT_EQ(Access::timer(view).interval(), 1000 / 30);

    // Still phases draw once and then rest.
    for (const OverlayPhase still : {OverlayPhase::feedback, OverlayPhase::updateAvailable}) {
        state.setPhase(still);
        EXPECT_TRUE(Access::isFadingBetweenPhases(view)) << "the phase change fades";
        // A still phase needs the timer until its fade is over. The timer must then stop by
        // itself, with no further change of state.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Access::timer(view).isActive(); }, 2000));
    }

    // Comes from a resting phase, so the timer has to start again. Transcribing keeps moving, so
    // the stop after hide() is due to hiding and not to a phase at rest.
    state.setPhase(OverlayPhase::transcribing);
    EXPECT_TRUE(Access::timer(view).isActive());
    view.hide();
    EXPECT_FALSE(Access::timer(view).isActive()) << "hidden: no redraws";
}

TEST(GlassOverlayViewClicks, StopButtonOnlyInToggleModeAndTheWholePill)
{
    for (const bool compact : {true, false}) {
        SCOPED_TRACE(compact);
        Rendered r({OverlayPhase::recording, compact, Mode::hold});
        EXPECT_FALSE(Access::stopButtonRect(r.view).has_value()) << "no stop button in hold mode";
        // The point is where the button's centre would be in toggle mode: the inset of 14 or 28
        // plus half of its 20 or 32 pixels gives 24 or 44 from the right edge.
        QTest::mouseClick(&r.view, Qt::LeftButton, {},
                          QPoint(r.view.width() - (compact ? 24 : 44), r.view.height() / 2));
        EXPECT_EQ(r.stops, 0);

        // Switches the mode on the living view, so the button's rectangle must follow the state
        // and not what held at construction.
        r.state.setRecordingTriggerMode(Mode::toggle);
        const auto stop = Access::stopButtonRect(r.view);
        ASSERT_TRUE(stop.has_value());
        EXPECT_EQ(stop->size(), compact ? QSizeF(20, 20) : QSizeF(32, 32));
        QTest::mouseClick(&r.view, Qt::LeftButton, {}, stop->center().toPoint());
        EXPECT_EQ(r.stops, 1);
        // A press on the button released elsewhere is no click.
        QTest::mousePress(&r.view, Qt::LeftButton, {}, stop->center().toPoint());
        // x = 60 is far from the button at the trailing end. The count stays at 1, so press and
        // release must both hit it.
        QTest::mouseRelease(&r.view, Qt::LeftButton, {}, QPoint(60, r.view.height() / 2));
        EXPECT_EQ(r.stops, 1);
        EXPECT_EQ(r.updates, 0);

        // The update pill takes a click anywhere on it, also in its empty middle.
        r.state.setPhase(OverlayPhase::updateAvailable);
        QTest::mouseClick(&r.view, Qt::LeftButton, {}, QPoint(r.view.width() / 2 + 30, r.view.height() / 2));
        EXPECT_EQ(r.updates, 1);
        // The recording mode is still toggle here, yet a click in the update phase must count as
        // an update only.
        EXPECT_EQ(r.stops, 1);
    }
}
