#include "platform/pulse/PulseAudioInputDevices.h"

#include "audio/AudioDevice.h"
#include "support/TestEnvironment.h"

#include "audio/PulseTestServer.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace PulseTestServer;

bool lists(const AudioInputDevices& devices, const QString& uid)
{
    const QList<AudioInputDevices::Device> all = devices.captureDevices();
    return std::any_of(all.begin(), all.end(), [&](const auto& d) { return d.uid == uid; });
}

TEST(PulseAudioInputDevicesTest, ListsTheServersMicrophonesButNotItsMonitors)
{
    ASSERT_TRUE(TestEnvironment::requirePulseAudio());
    PulseAudioInputDevices devices;
    const QList<AudioInputDevices::Device> all = devices.captureDevices();
    const auto mic = std::find_if(all.begin(), all.end(),
                                  [](const auto& d) { return d.uid == TestEnvironment::testMicrophoneSource(); });
    ASSERT_NE(mic, all.end());
    EXPECT_EQ(mic->name, QStringLiteral("ZkTestMicrophone"));
    EXPECT_TRUE(mic->hasAudio);
    for (const auto& d : all)
        EXPECT_FALSE(d.uid.endsWith(QStringLiteral(".monitor"))) << d.uid.toStdString();

    const QList<AudioDevice> offered = AudioDevice::availableInputDevices(devices);
    EXPECT_TRUE(std::any_of(offered.begin(), offered.end(),
                            [](const AudioDevice& d) { return d.uid == QStringLiteral("zk_test_mic"); }));
}

// Unloads what the test loaded, however it ends.
struct LoadedModules {
    QList<int> indices;
    ~LoadedModules()
    {
        for (auto it = indices.rbegin(); it != indices.rend(); ++it)
            pactl({QStringLiteral("unload-module"), QString::number(*it)});
    }
};

int load(LoadedModules& modules, const QStringList& arguments)
{
    const Answer answer = pactl(QStringList{QStringLiteral("load-module")} + arguments);
    if (!answer.ok)
        return -1;
    const int index = answer.output.trimmed().toInt();
    modules.indices.append(index);
    return index;
}

TEST(PulseAudioInputDevicesTest, AnnouncesMicrophonesComingAndGoing)
{
    ASSERT_TRUE(TestEnvironment::requirePulseAudio());
    PulseAudioInputDevices devices;
    QSignalSpy connected(&devices, &AudioInputDevices::deviceConnected);
    QSignalSpy disconnected(&devices, &AudioInputDevices::deviceDisconnected);
    LoadedModules modules;
    // What is there from the start is no news.
    QTest::qWait(200);
    EXPECT_EQ(connected.count(), 0);
    EXPECT_EQ(disconnected.count(), 0);

    // A new output brings only its monitor: announced, but as no microphone.
    ASSERT_GE(load(modules, {QStringLiteral("module-null-sink"), QStringLiteral("sink_name=zk_probe_sink")}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected.count() >= 1; }, 3000));
    EXPECT_EQ(connected.takeFirst().at(0).toBool(), false);
    EXPECT_FALSE(lists(devices, QStringLiteral("zk_probe_sink.monitor")));

    const int mic =
        load(modules, {QStringLiteral("module-remap-source"), QStringLiteral("master=zk_probe_sink.monitor"),
                       QStringLiteral("source_name=zk_probe_mic"),
                       QStringLiteral("source_properties=device.description=ProbeMic")});
    ASSERT_GE(mic, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected.count() >= 1; }, 3000));
    EXPECT_EQ(connected.takeFirst().at(0).toBool(), true);
    // The list is current by the time the signal arrives.
    EXPECT_TRUE(lists(devices, QStringLiteral("zk_probe_mic")));

    ASSERT_TRUE(pactl({QStringLiteral("unload-module"), QString::number(mic)}).ok);
    modules.indices.removeAll(mic);
    ASSERT_TRUE(QTest::qWaitFor([&] { return disconnected.count() >= 1; }, 3000));
    EXPECT_EQ(disconnected.takeFirst().at(0).toBool(), true);
    EXPECT_FALSE(lists(devices, QStringLiteral("zk_probe_mic")));
    EXPECT_TRUE(lists(devices, TestEnvironment::testMicrophoneSource()));
}

// Points libpulse at a server that is not there, for the lifetime of the object.
class NoSoundServer {
public:
    NoSoundServer() : m_old(qgetenv("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", "unix:/nonexistent/zerbkorvel-test/native");
    }
    ~NoSoundServer() { qputenv("PULSE_SERVER", m_old); }

private:
    QByteArray m_old;
};

TEST(PulseAudioInputDevicesTest, NoServerMeansNoMicrophones)
{
    NoSoundServer none;
    PulseAudioInputDevices devices;
    EXPECT_TRUE(devices.captureDevices().isEmpty());
    EXPECT_TRUE(AudioDevice::availableInputDevices(devices).isEmpty());
}

} // namespace
