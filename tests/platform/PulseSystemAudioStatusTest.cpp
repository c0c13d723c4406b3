/*
 * Compares what PulseSystemAudioStatus reports with what pactl reads from or sets on one sink of a
 * running PulseAudio server. The tests that touch the sink follow a fixed order: require the
 * server, build a RestoreSink to note the sink's state, and only then change it. The sink is
 * shared between them, so a test that left it muted or quiet would disturb the next. The last test
 * needs no server, since it points PULSE_SERVER at a path with no socket.
 */
#include "platform/pulse/PulseSystemAudioStatus.h"
#include "platform/pulse/PulseAudioInputDevices.h"

#include "support/TestEnvironment.h"

#include "audio/PulseTestServer.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace PulseTestServer;

const QString sink = QStringLiteral("zk_test_sink");

bool sinkMuted()
{
    return pactl({QStringLiteral("get-sink-mute"), sink}).output.contains(QStringLiteral("yes"));
}

// The raw volume of the first channel ("65536" for 100 %).
QString sinkVolume()
{
    // On "front-left: 19661 / 30% / -31.37 dB" this captures 19661. Output that does not match
    // gives an empty string, which RestoreSink takes as a volume it could not read.
    static const QRegularExpression raw(QStringLiteral(":\\s*(\\d+)\\s*/"));
    return raw.match(pactl({QStringLiteral("get-sink-volume"), sink}).output).captured(1);
}

// Puts the sink's mute and volume back as they were.
class RestoreSink {
public:
    // Reads the sink as it is now, so it has to be built after the server check and before the
    // test's first change.
    RestoreSink() : m_muted(sinkMuted()), m_volume(sinkVolume()) {}
    ~RestoreSink()
    {
        pactl({QStringLiteral("set-sink-mute"), sink, m_muted ? QStringLiteral("1") : QStringLiteral("0")});
        // An empty volume was never read, so there is nothing to put back.
        if (!m_volume.isEmpty())
            pactl({QStringLiteral("set-sink-volume"), sink, m_volume});
    }

private:
    bool m_muted;
    QString m_volume;
};

TEST(PulseSystemAudioStatusTest, MuteRoundTripsOnTheDefaultSink)
{
    ASSERT_TRUE(TestEnvironment::requirePulseAudio());
    RestoreSink restore;
    ASSERT_TRUE(pactl({QStringLiteral("set-sink-mute"), sink, QStringLiteral("0")}).ok);
    PulseSystemAudioStatus status;
    EXPECT_FALSE(status.isDefaultOutputMuted());

    EXPECT_TRUE(status.setDefaultOutputMuted(true));
    EXPECT_TRUE(sinkMuted());
    EXPECT_TRUE(status.isDefaultOutputMuted());

    EXPECT_TRUE(status.setDefaultOutputMuted(false));
    EXPECT_FALSE(sinkMuted());
    EXPECT_FALSE(status.isDefaultOutputMuted());
}

TEST(PulseSystemAudioStatusTest, VolumeIsTheDefaultSinksShareOfFullVolume)
{
    ASSERT_TRUE(TestEnvironment::requirePulseAudio());
    RestoreSink restore;
    PulseSystemAudioStatus status;
    const struct {
        const char* setting;
        // The share expected back: a sink raised to 150% still reads as 1.0.
        float volume;
    } cases[] = {{"30%", 0.30f}, {"100%", 1.0f}, {"0%", 0.0f}, {"150%", 1.0f}};
    for (const auto& c : cases) {
        ASSERT_TRUE(pactl({QStringLiteral("set-sink-volume"), sink, QString::fromUtf8(c.setting)}).ok);
        const std::optional<float> volume = status.defaultOutputVolume();
        ASSERT_TRUE(volume) << c.setting;
        // PulseAudio keeps volumes as whole steps of 65536, so 30% (19660.8 steps) cannot be met
        // exactly.
        EXPECT_NEAR(*volume, c.volume, 0.005f) << c.setting;
    }
    // The louder of two channels stands for the device.
    ASSERT_TRUE(pactl({QStringLiteral("set-sink-volume"), sink, QStringLiteral("20%"), QStringLiteral("60%")}).ok);
    // A missing volume turns into -1, which fails the comparison instead of being dereferenced.
    EXPECT_NEAR(status.defaultOutputVolume().value_or(-1), 0.60f, 0.005f);
}

// The clients of this process the server lists under the app's names.
int ownClients(const QString& name)
{
    // The quotes belong to the text searched for, so a longer name that merely starts the same is
    // not counted.
    int count = 0;
    for (const QString& line : pactl({QStringLiteral("list"), QStringLiteral("clients")}).output.split('\n'))
        count += line.contains(QStringLiteral("application.name = \"%1\"").arg(name)) ? 1 : 0;
    return count;
}

// On the device list's connection the output status is no client of its own, and both
// keep working over the one connection.
TEST(PulseSystemAudioStatusTest, TheDeviceListsConnectionServesTheOutputToo)
{
    ASSERT_TRUE(TestEnvironment::requirePulseAudio());
    RestoreSink restore;
    ASSERT_TRUE(pactl({QStringLiteral("set-sink-mute"), sink, QStringLiteral("0")}).ok);
    // Other clients of these names may already be connected, so the checks at the end look at the
    // difference from these counts.
    const int devicesBefore = ownClients(QStringLiteral("ZerbKorvel devices"));
    const int outputBefore = ownClients(QStringLiteral("ZerbKorvel output"));
    PulseAudioInputDevices devices;
    // Declared after the device list, so it is destroyed first and does not outlive the connection
    // it was given.
    PulseSystemAudioStatus status(&devices.connection());
    EXPECT_TRUE(status.setDefaultOutputMuted(true));
    EXPECT_TRUE(sinkMuted());
    EXPECT_TRUE(status.isDefaultOutputMuted());
    EXPECT_TRUE(status.defaultOutputVolume().has_value());
    EXPECT_FALSE(devices.captureDevices().isEmpty());
    EXPECT_EQ(ownClients(QStringLiteral("ZerbKorvel devices")), devicesBefore + 1);
    EXPECT_EQ(ownClients(QStringLiteral("ZerbKorvel output")), outputBefore) << "a connection of its own was made";
}

TEST(PulseSystemAudioStatusTest, NoServerReadsAsNotMutedAndNoVolume)
{
    const QByteArray old = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/zerbkorvel-test/native");
    PulseSystemAudioStatus status;
    EXPECT_FALSE(status.isDefaultOutputMuted());
    EXPECT_FALSE(status.setDefaultOutputMuted(true));
    EXPECT_EQ(status.defaultOutputVolume(), std::nullopt);
    qputenv("PULSE_SERVER", old);
}

} // namespace
