// The audio preview's desktop backend against the test sound server: the length read by
// libsndfile and one real playback through Qt Multimedia to its natural end.
#include "../audio/PulseTestServer.h"
#include "platform/TimerScheduler.h"
#include "settingswindow/AudioPreviewPlayer.h"
#include "settingswindow/AudioPreviewPlayerQtBackend.h"
#include "support/EventLoopWait.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace {

// A mono 16-bit WAV of a 440 Hz tone.
bool writeTone(const QString& path, int sampleRate, double seconds)
{
    // For a file opened for writing, libsndfile takes the sample rate, channel count and format
    // from this struct, so they must be set before sf_open; the braces zero the remaining fields.
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    // The frame count is cut to a whole number. The tests use lengths that divide evenly: 16000 *
    // 1.25 is 20000 frames, which reads back as exactly 1.25 s.
    std::vector<short> samples(size_t(sampleRate * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = short(8000 * std::sin(2 * M_PI * 440 * double(i) / sampleRate));
    const sf_count_t written = sf_write_short(file, samples.data(), sf_count_t(samples.size()));
    // Closing comes before the comparison so that a short write still releases the handle. It also
    // completes the WAV header that the length is later read from.
    sf_close(file);
    return written == sf_count_t(samples.size());
}

// Counts the streams now playing on the sound server. The short listing has one line per stream,
// and skipping empty parts keeps the final newline from counting as one more. A failed pactl call
// marks the test as failed but doesn't end it.
int sinkInputCount()
{
    const PulseTestServer::Answer answer =
        PulseTestServer::pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    EXPECT_TRUE(answer.ok) << answer.output.toStdString();
    return int(answer.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

TEST(AudioPreviewPlayback, TheLengthComesFromTheFileHeader)
{
    QTemporaryDir folder;
    const QString tone = folder.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(writeTone(tone, 16000, 1.25));
    const QString junk = folder.filePath(QStringLiteral("junk.wav"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a sound file at all");
    file.close();

    AudioPreviewPlayerQtBackend& backend = AudioPreviewPlayerQtBackend::shared();
    // The assertion guards the dereference on the next line, since an empty optional must not be
    // read.
    ASSERT_TRUE(backend.duration(tone).has_value());
    EXPECT_DOUBLE_EQ(*backend.duration(tone), 1.25);
    EXPECT_FALSE(backend.duration(junk).has_value());
    EXPECT_FALSE(backend.duration(folder.filePath(QStringLiteral("gone.wav"))).has_value());
    // A file that can't be decoded gives a null playback, so callers have to check the result
    // before using it.
    EXPECT_EQ(backend.play(junk, [] {}), nullptr);
}

TEST(AudioPreviewPlayback, PlaysOnTheSoundServerToItsEndAndReturnsToIdle)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "run inside scripts/with-test-servers.sh";
    QTemporaryDir folder;
    const QString tone = folder.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(writeTone(tone, 16000, 0.6));
    // Taken before playback starts, so that streams already on the server aren't mistaken for this
    // one.
    const int streamsBefore = sinkInputCount();

    AudioPreviewPlayer player(tone, AudioPreviewPlayerQtBackend::shared(), TimerScheduler::shared());
    player.loadDuration();
    EXPECT_DOUBLE_EQ(player.duration(), 0.6);
    player.togglePlayback();
    ASSERT_TRUE(player.isPlaying());

    // The highest position has to be collected during playback, because elapsed() is back at 0
    // once the end has been reported.
    double furthest = 0;
    bool streamSeen = false;
    const bool ended = waitFor(
        [&] {
            furthest = std::max(furthest, player.elapsed());
            // Each count runs pactl, so the counting stops as soon as the stream has been seen
            // once.
            if (!streamSeen && player.isPlaying())
                streamSeen = sinkInputCount() > streamsBefore;
            return !player.isPlaying();
        },
        15000);
    ASSERT_TRUE(ended) << "the playback never reported its end";
    EXPECT_TRUE(streamSeen) << "no stream reached the sound server";
    EXPECT_GT(furthest, 0.1) << "the position was never fed";
    // Leaves 0.1 s of slack above the tone's 0.6 s.
    EXPECT_LE(furthest, 0.7);
    EXPECT_EQ(player.elapsed(), 0);
}

} // namespace
