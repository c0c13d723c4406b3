// The audio preview's logic on a scripted backend and a virtual clock, and its view.
#include "settingswindow/AudioPreviewPlayer.h"
#include "FakeAudioPreviewBackend.h"
#include "SettingsWindowFixture.h"
#include "settingswindow/AudioPreviewPlayerView.h"
#include "support/FakeScheduler.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Sets up a player over a fake backend and a virtual clock, with a real file on disk. The member
// order matters: the player comes last, so it is built after the path, backend and scheduler it
// receives and is destroyed before them. The fake takes the 2.0 s length from its table, not from
// the file, whose four bytes merely make it exist.
struct PlayerFixture {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("run.wav"));
    FakeAudioPreviewBackend backend;
    FakeScheduler scheduler;
    AudioPreviewPlayer player{path, backend, scheduler};

    PlayerFixture()
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        backend.lengths.insert(path, 2.0);
    }
    // The newest playback's state. The list shares ownership of it, so it can still be read after
    // the player has dropped the playback. At least one playback must have been started.
    FakeAudioPreviewBackend::State& current() { return *backend.playbacks.last(); }
};

TEST(AudioPreviewPlayer, FeedsThePositionEveryFiftyMillisecondsWhilePlaying)
{
    PlayerFixture f;
    f.player.loadDuration();
    EXPECT_EQ(f.player.duration(), 2.0);
    f.player.togglePlayback();
    ASSERT_TRUE(f.player.isPlaying());
    ASSERT_EQ(f.backend.playbacks.size(), 1);

    // Changing the scripted time does nothing by itself; the player picks it up at its next 50 ms
    // tick.
    f.current().time = 0.5;
    f.scheduler.advance(49);
    EXPECT_EQ(f.player.elapsed(), 0) << "no tick before 50 ms";
    f.scheduler.advance(1);
    EXPECT_EQ(f.player.elapsed(), 0.5);
    // 0.5 s of the 2.0 s length gives 0.25.
    EXPECT_DOUBLE_EQ(f.player.progress(), 0.25);
    f.current().time = 1.0;
    f.scheduler.advance(50);
    EXPECT_EQ(f.player.elapsed(), 1.0);
    for (qint64 delay : f.scheduler.requestedDelaysMs())
        EXPECT_EQ(delay, 50);
    EXPECT_EQ(f.scheduler.pendingCount(), 1) << "one feed at a time";

    // Paused by the system: the feed keeps running but the position stays.
    f.current().playing = false;
    f.current().time = 1.5;
    // Four feed periods pass without the 1.5 being taken over, because the playback reports that
    // it isn't playing. The player itself stays in its playing state: a silent backend is not the
    // same as a finished one.
    f.scheduler.advance(200);
    EXPECT_EQ(f.player.elapsed(), 1.0);
    EXPECT_TRUE(f.player.isPlaying());

    // A jump past the stored length: the bar never overflows.
    f.current().playing = true;
    f.current().time = 3.0;
    f.scheduler.advance(50);
    EXPECT_EQ(f.player.elapsed(), 3.0);
    // 3.0 / 2.0 would be 1.5, so the progress is capped at 1, while the elapsed time above is
    // reported uncapped.
    EXPECT_EQ(f.player.progress(), 1.0);

    // The button while playing: silent, idle, no feed left.
    f.player.togglePlayback();
    EXPECT_FALSE(f.player.isPlaying());
    EXPECT_TRUE(f.current().stopped);
    EXPECT_EQ(f.player.elapsed(), 0);
    // Stopping clears the position but keeps the length that was loaded earlier.
    EXPECT_EQ(f.player.duration(), 2.0);
    // The number of timers requested so far. The next 1000 ms would hold twenty feed periods, so
    // an unchanged number shows that no tick rescheduled itself after the stop.
    const int asked = int(f.scheduler.requestedDelaysMs().size());
    f.scheduler.advance(1000);
    EXPECT_EQ(int(f.scheduler.requestedDelaysMs().size()), asked) << "the feed ends with the playback";
}

TEST(AudioPreviewPlayer, TheEndOfThePlaybackReturnsToIdle)
{
    PlayerFixture f;
    // The length was not loaded here: playback doesn't depend on it.
    f.player.togglePlayback();
    f.current().time = 1.9;
    f.scheduler.advance(50);
    f.current().playing = false;
    // It is this callback that returns the player to idle; clearing the playing flag alone would
    // leave it in the playing state.
    f.current().finished();
    EXPECT_FALSE(f.player.isPlaying());
    EXPECT_EQ(f.player.elapsed(), 0);
    // Pressed again: a new playback from the beginning.
    f.player.togglePlayback();
    EXPECT_TRUE(f.player.isPlaying());
    EXPECT_EQ(f.backend.playbacks.size(), 2);
    EXPECT_EQ(f.player.elapsed(), 0);
}

TEST(AudioPreviewPlayer, TheLateEndOfAnEarlierPlaybackDoesNotStopTheNewerOne)
{
    PlayerFixture f;
    f.player.togglePlayback();
    // Copied now, because after the restart current() refers to the second playback and its own
    // callback.
    const std::function<void()> earlierEnd = f.current().finished;
    f.player.togglePlayback(); // stopped by the user
    f.player.togglePlayback(); // and started again
    ASSERT_EQ(f.backend.playbacks.size(), 2);

    earlierEnd(); // the first playback's end arrives only now
    EXPECT_TRUE(f.player.isPlaying());
    // current() is the second playback here, so this checks that the stale callback didn't stop it
    // by mistake.
    EXPECT_FALSE(f.current().stopped);
    f.current().time = 0.4;
    f.scheduler.advance(50);
    EXPECT_EQ(f.player.elapsed(), 0.4) << "the newer playback is still fed";

    // The newer playback's own callback still works after the stale one was ignored.
    f.current().finished();
    EXPECT_FALSE(f.player.isPlaying());
}

TEST(AudioPreviewPlayer, AFileThatCannotBePlayedChangesNothing)
{
    // Both cases must leave the player idle, but they fail in different places. With the file
    // removed, the fake would still report 2.0 s and start a playback, so the expectations hold
    // only if the player notices the missing file itself. In the other case the file exists and
    // the backend refuses it.
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing file" : "unreadable file");
        PlayerFixture f;
        if (missing) {
            QFile::remove(f.path);
        } else {
            // Without an entry the fake returns no length, and with playable off it returns a null
            // playback.
            f.backend.lengths.clear();
            f.backend.playable = false;
        }
        f.player.loadDuration();
        f.player.togglePlayback();
        EXPECT_FALSE(f.player.isPlaying());
        EXPECT_EQ(f.player.duration(), 0);
        EXPECT_EQ(f.player.progress(), 0);
        EXPECT_TRUE(f.backend.playbacks.isEmpty());
        // A failed start must not leave a feed timer behind.
        EXPECT_EQ(f.scheduler.pendingCount(), 0);
    }
}

TEST(AudioPreviewPlayer, ZeroLengthKeepsTheBarEmptyWhileTheTimeRuns)
{
    PlayerFixture f;
    // Replaces the 2.0 s entry made by the fixture; a hash keeps one value per key.
    f.backend.lengths.insert(f.path, 0.0);
    f.player.loadDuration();
    f.player.togglePlayback();
    f.current().time = 0.7;
    f.scheduler.advance(50);
    EXPECT_EQ(f.player.elapsed(), 0.7);
    // Dividing 0.7 by a zero length would give infinity, so a length of zero has to yield a
    // progress of 0.
    EXPECT_EQ(f.player.progress(), 0);
}

// One input in seconds and the exact text expected for it.
struct FormatCase {
    double seconds;
    const char* text;
};

class AudioPreviewFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(AudioPreviewFormat, WholeMinutesAndTwoDigitSeconds)
{
    EXPECT_EQ(AudioPreviewPlayer::formatDuration(GetParam().seconds), QString::fromUtf8(GetParam().text));
}

// Fractions are cut off, not rounded: 59.999 stays 0:59, and 75.9 becomes one minute and 15
// seconds. Minutes don't roll over into hours, so 3600 gives 60:00. NaN and infinity have no
// minutes to show and fall back to 0:00.
INSTANTIATE_TEST_SUITE_P(AudioPreviewPlayer, AudioPreviewFormat,
                         ::testing::Values(FormatCase{0, "0:00"}, FormatCase{9.99, "0:09"}, FormatCase{59.999, "0:59"},
                                           FormatCase{75.9, "1:15"}, FormatCase{600, "10:00"},
                                           FormatCase{3600, "60:00"},
                                           FormatCase{std::numeric_limits<double>::quiet_NaN(), "0:00"},
                                           FormatCase{std::numeric_limits<double>::infinity(), "0:00"}));

TEST(AudioPlayerView, ShowsTheLengthWhenShownAndStopsWhenHidden)
{
    // The view has a player of its own, reached through view->player(). The fixture's player stays
    // idle, so current() is the playback that the view started.
    PlayerFixture f;
    f.backend.lengths.insert(f.path, 75.9);
    QWidget host;
    // The host owns the view through Qt parenting. As it is declared after the fixture, it is
    // destroyed first, while the backend and scheduler still exist.
    auto* view = new AudioPlayerView(f.path, f.backend, f.scheduler, &host);
    // The length is still 0:00 because it is read when the view is shown, not when it is built.
    EXPECT_EQ(view->timeLabel()->text(), "0:00 / 0:00");
    host.resize(400, 40);
    host.show();
    settle();
    EXPECT_EQ(view->timeLabel()->text(), "0:00 / 1:15");
    EXPECT_EQ(view->button()->property("symbol").toString(), "play.fill");

    view->button()->click();
    EXPECT_EQ(view->button()->property("symbol").toString(), "stop.fill");
    f.current().time = 61.2;
    f.scheduler.advance(50);
    // 61.2 s is one minute and 1.2 s, shown as 1:01; the label changes on the same tick that feeds
    // the position.
    EXPECT_EQ(view->timeLabel()->text(), "1:01 / 1:15");

    host.hide();
    EXPECT_FALSE(view->player().isPlaying());
    // The state remains readable through the fake's list even though the playback has ended.
    EXPECT_TRUE(f.current().stopped);
    host.show();
    settle();
    EXPECT_EQ(view->timeLabel()->text(), "0:00 / 1:15");
    EXPECT_EQ(view->button()->property("symbol").toString(), "play.fill");
}

} // namespace
