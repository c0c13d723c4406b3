#include "audio/AudioRecorder.h"

#include "platform/AppPaths.h"
#include "support/TestEnvironment.h"

#include "PulseTestServer.h"
#include "SignalAnalysis.h"

#include <QAudioDevice>
#include <QDir>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <mutex>
#include <sys/stat.h>

namespace {

using namespace PulseTestServer;

constexpr double toneHz = 440;

bool qtListsSource(const QString& uid)
{
    for (const QAudioDevice& d : QMediaDevices::audioInputs()) {
        if (QString::fromUtf8(d.id()) == uid)
            return true;
    }
    return false;
}

QStringList wavFilesInPrivateFolder()
{
    return QDir(AppPaths::privateTemporaryFolder()).entryList({QStringLiteral("*.wav")}, QDir::Files);
}

// What one recording told its owner.
struct Observed {
    int ready = 0;
    int failures = 0;
    std::optional<AudioRecorderError> failure;
    bool recordingWhenFailed = true;
    float levelWhenFailed = -1;
    float maxLevel = 0;
    QList<bool> recordingChanges;
    std::mutex feedMutex;
    QByteArray feed;
};

class AudioRecorderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Other test processes run beside this one and record into their own private
        // folders; a runtime folder of this process's own keeps its file counts exact.
        static QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        s_keeper = new LowLatencyKeeper;
    }
    static void TearDownTestSuite()
    {
        delete s_keeper;
        s_keeper = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(TestEnvironment::requirePulseAudio());
        ASSERT_TRUE(s_keeper && s_keeper->ready()) << "the test sink never reached a low latency";
        ASSERT_TRUE(QTest::qWaitFor([] { return qtListsSource(TestEnvironment::testMicrophoneSource()); }, 5000))
            << "Qt Multimedia does not list the test microphone";
        m_recorder = std::make_unique<AudioRecorder>();
        AudioRecorder* r = m_recorder.get();
        r->setOnRecordingReady([this] { ++m_seen.ready; });
        r->setOnRecordingFailure([this, r](const AudioRecorderError& error) {
            ++m_seen.failures;
            m_seen.failure = error;
            m_seen.recordingWhenFailed = r->isRecording();
            m_seen.levelWhenFailed = r->audioLevel();
        });
        QObject::connect(r, &AudioRecorder::audioLevelChanged, r,
                         [this](float level) { m_seen.maxLevel = std::max(m_seen.maxLevel, level); });
        QObject::connect(r, &AudioRecorder::isRecordingChanged, r,
                         [this](bool recording) { m_seen.recordingChanges.append(recording); });
    }

    void TearDown() override
    {
        if (m_recorder)
            m_recorder->cleanup();
        m_recorder.reset();
    }

    // Stops and waits for the completion; what it handed out.
    std::optional<QString> stopAndWait()
    {
        bool done = false;
        bool recordingAtCompletion = true;
        float levelAtCompletion = -1;
        std::optional<QString> path;
        m_recorder->stopRecording([&](const std::optional<QString>& p) {
            done = true;
            path = p;
            recordingAtCompletion = m_recorder->isRecording();
            levelAtCompletion = m_recorder->audioLevel();
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 3000));
        EXPECT_FALSE(recordingAtCompletion);
        EXPECT_EQ(levelAtCompletion, 0.0f);
        return path;
    }

    static void expectToneFile(const QString& path, double minSeconds, double maxSeconds)
    {
        const SignalAnalysis::WavContents wav = SignalAnalysis::readWav(path);
        ASSERT_TRUE(wav.ok) << wav.error.toStdString();
        EXPECT_EQ(wav.sampleRate, 16000);
        EXPECT_EQ(wav.channels, 1);
        EXPECT_EQ(wav.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        const double seconds = double(wav.samples.size()) / 16000;
        EXPECT_GE(seconds, minSeconds);
        EXPECT_LE(seconds, maxSeconds);
        EXPECT_NEAR(SignalAnalysis::zeroCrossingFrequency(wav.samples, 16000, 320), toneHz, 3);
        EXPECT_GT(SignalAnalysis::rms(wav.samples, 320), 0.01);
    }

    static LowLatencyKeeper* s_keeper;
    std::unique_ptr<AudioRecorder> m_recorder;
    Observed m_seen;
};

LowLatencyKeeper* AudioRecorderTest::s_keeper = nullptr;

TEST_F(AudioRecorderTest, RecordsTheChosenMicrophoneIntoA16kMonoWav)
{
    m_recorder->setOnPCM16Samples([this](const QByteArray& chunk) {
        std::lock_guard lock(m_seen.feedMutex);
        m_seen.feed += chunk;
    });
    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    EXPECT_TRUE(m_recorder->isCapturing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.ready > 0; }, 2000)) << "the ready signal never came";
    EXPECT_TRUE(m_recorder->isRecording());
    QTest::qWait(1000);
    const std::optional<QString> path = stopAndWait();
    ASSERT_TRUE(path);

    EXPECT_EQ(m_seen.ready, 1);
    EXPECT_EQ(m_seen.failures, 0);
    EXPECT_EQ(m_seen.recordingChanges, (QList<bool>{true, false}));
    EXPECT_GT(m_seen.maxLevel, 0.1f);
    EXPECT_FALSE(m_recorder->isCapturing());

    // A new upper-case UUID name in the private temporary folder, closed to others.
    const QFileInfo info(*path);
    EXPECT_EQ(info.absolutePath(), QFileInfo(AppPaths::privateTemporaryFolder()).absoluteFilePath());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"))
            .match(info.fileName())
            .hasMatch())
        << info.fileName().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(*path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(info.absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    expectToneFile(*path, 0.8, 1.6);
    const qint64 fileFrames = qint64(SignalAnalysis::readWav(*path).samples.size());

    // The side feed carries the same audio at 24 kHz: about 1.5 frames per file frame.
    std::vector<int16_t> feed;
    {
        std::lock_guard lock(m_seen.feedMutex);
        feed = SignalAnalysis::fromLittleEndian(m_seen.feed);
    }
    EXPECT_NEAR(double(feed.size()), 1.5 * double(fileFrames), 0.05 * 1.5 * double(fileFrames));
    EXPECT_NEAR(SignalAnalysis::zeroCrossingFrequency(feed, 24000, 480), toneHz, 3);

    // The file stays for the owner until cleanup(), which is harmless twice.
    EXPECT_EQ(m_recorder->recordedFilePath(), *path);
    EXPECT_TRUE(QFile::exists(*path));
    m_recorder->cleanup();
    EXPECT_FALSE(QFile::exists(*path));
    EXPECT_TRUE(m_recorder->recordedFilePath().isEmpty());
    m_recorder->cleanup();
}

// None of these names a device present, so the server's default source records.
TEST_F(AudioRecorderTest, UnnamedOrUnknownDeviceRecordsFromTheDefaultSource)
{
    for (const char* uid : {"", "default", "Default", "no-such-mic"}) {
        SCOPED_TRACE(uid);
        m_seen.ready = 0;
        const QStringList before = wavFilesInPrivateFolder();
        ASSERT_EQ(m_recorder->startRecording(QString::fromUtf8(uid)), std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.ready > 0; }, 2000));
        QTest::qWait(200);
        // A cancel throws the recording away, file and all.
        m_recorder->cancelRecording();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_recorder->isRecording(); }, 3000));
        EXPECT_EQ(m_recorder->audioLevel(), 0.0f);
        EXPECT_EQ(wavFilesInPrivateFolder(), before);
        EXPECT_TRUE(m_recorder->recordedFilePath().isEmpty());
    }
}

TEST_F(AudioRecorderTest, ClearedSideFeedGetsNoFurtherChunks)
{
    std::atomic<int> chunks{0};
    m_recorder->setOnPCM16Samples([&](const QByteArray&) { ++chunks; });
    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.ready > 0; }, 2000));
    QTest::qWait(300);
    EXPECT_GT(chunks.load(), 0);
    m_recorder->setOnPCM16Samples(nullptr);
    // A buffer that took the callback just before may still deliver to it.
    const int atClear = chunks.load();
    QTest::qWait(400);
    EXPECT_LE(chunks.load(), atClear + 1);
    EXPECT_TRUE(m_recorder->isRecording());
    EXPECT_TRUE(stopAndWait());
}

TEST_F(AudioRecorderTest, StopBeforeAnyAudioHandsOutNothing)
{
    const QStringList before = wavFilesInPrivateFolder();
    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    EXPECT_EQ(stopAndWait(), std::nullopt);
    EXPECT_EQ(m_seen.ready, 0);
    EXPECT_EQ(wavFilesInPrivateFolder(), before);
}

TEST_F(AudioRecorderTest, StartingAgainReplacesTheRecording)
{
    const QStringList before = wavFilesInPrivateFolder();
    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.ready > 0; }, 2000));
    QTest::qWait(300);
    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.ready > 1; }, 2000)) << "the new recording never became ready";
    QTest::qWait(500);
    const std::optional<QString> path = stopAndWait();
    ASSERT_TRUE(path);
    // Only the new recording's file is left; it holds the new recording alone.
    EXPECT_EQ(wavFilesInPrivateFolder().size(), before.size() + 1);
    expectToneFile(*path, 0.3, 0.8);
}

// Unmutes the test sink however the test ends.
class UnmuteTestSink {
public:
    ~UnmuteTestSink() { pactl({QStringLiteral("set-sink-mute"), QStringLiteral("zk_test_sink"), QStringLiteral("0")}); }
};

TEST_F(AudioRecorderTest, DigitalSilenceKeepsRecordingButIsNeverReady)
{
    UnmuteTestSink unmute;
    // A muted sink feeds its monitor, and so the test microphone, exact zeros.
    ASSERT_TRUE(pactl({QStringLiteral("set-sink-mute"), QStringLiteral("zk_test_sink"), QStringLiteral("1")}).ok);
    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    // Past the first watchdog check: buffers of silence count as buffers.
    QTest::qWait(AudioRecorder::watchdogTimeoutMs + 500);
    EXPECT_EQ(m_seen.failures, 0);
    EXPECT_EQ(m_seen.ready, 0);
    EXPECT_TRUE(m_recorder->isRecording());
    EXPECT_EQ(m_seen.maxLevel, 0.0f);
    const std::optional<QString> path = stopAndWait();
    ASSERT_TRUE(path);
    const SignalAnalysis::WavContents wav = SignalAnalysis::readWav(*path);
    EXPECT_GT(wav.samples.size(), 16000u);
    EXPECT_EQ(SignalAnalysis::rms(wav.samples), 0.0);
}

// Puts the test microphone back however the test ends.
class RestoreTestMicrophone {
public:
    ~RestoreTestMicrophone()
    {
        if (moduleIndex(QStringLiteral("module-remap-source"), QStringLiteral("source_name=zk_test_mic")) < 0)
            pactl(QStringList{QStringLiteral("load-module")} + testMicrophoneModuleArguments());
        pactl({QStringLiteral("set-default-source"), QStringLiteral("zk_test_mic")});
        if (!QTest::qWaitFor([] { return qtListsSource(QStringLiteral("zk_test_mic")); }, 5000))
            ADD_FAILURE() << "the test microphone did not come back";
    }
};

TEST_F(AudioRecorderTest, MicrophoneThatDisappearsFailsTheRecordingAndKeepsItsAudio)
{
    RestoreTestMicrophone restore;
    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.ready > 0; }, 2000));
    QTest::qWait(700);

    const int module = moduleIndex(QStringLiteral("module-remap-source"), QStringLiteral("source_name=zk_test_mic"));
    ASSERT_GE(module, 0);
    ASSERT_TRUE(pactl({QStringLiteral("unload-module"), QString::number(module)}).ok);

    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.failures > 0; }, 3000)) << "the failure was never reported";
    QTest::qWait(300);
    EXPECT_EQ(m_seen.failures, 1);
    ASSERT_TRUE(m_seen.failure);
    EXPECT_EQ(m_seen.failure->message().toStdString(),
              "Could not start the capture session: The microphone was disconnected.");
    EXPECT_FALSE(m_seen.recordingWhenFailed);
    EXPECT_EQ(m_seen.levelWhenFailed, 0.0f);
    EXPECT_FALSE(m_recorder->isCapturing());

    // What was recorded before the microphone went is a complete file.
    const QString kept = m_recorder->recordedFilePath();
    ASSERT_FALSE(kept.isEmpty());
    expectToneFile(kept, 0.5, 1.6);

    // A stop after the failure hands out nothing and leaves the kept file to cleanup().
    EXPECT_EQ(stopAndWait(), std::nullopt);
    EXPECT_TRUE(QFile::exists(kept));
    m_recorder->cleanup();
    EXPECT_FALSE(QFile::exists(kept));

    // With no microphone at all a start fails at once and nothing runs.
    ASSERT_TRUE(QTest::qWaitFor([] { return QMediaDevices::audioInputs().isEmpty(); }, 3000));
    const std::optional<AudioRecorderError> error = m_recorder->startRecording(QStringLiteral("default"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message().toStdString(), "No audio input device available.");
    EXPECT_FALSE(m_recorder->isCapturing());
    QTest::qWait(50);
    EXPECT_FALSE(m_recorder->isRecording());
}

// Resumes the test microphone however the test ends.
class ResumeTestMicrophone {
public:
    ~ResumeTestMicrophone()
    {
        pactl({QStringLiteral("suspend-source"), QStringLiteral("zk_test_mic"), QStringLiteral("0")});
    }
};

TEST_F(AudioRecorderTest, WatchdogGivesUpWhenBuffersStopComing)
{
    ResumeTestMicrophone resume;
    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.ready > 0; }, 2000));
    QTest::qWait(300);
    ASSERT_TRUE(pactl({QStringLiteral("suspend-source"), QStringLiteral("zk_test_mic"), QStringLiteral("1")}).ok);

    // Two watchdog periods at most: the one running when the audio stopped, and the next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.failures > 0; }, 2 * AudioRecorder::watchdogTimeoutMs + 1500))
        << "the watchdog never gave up";
    ASSERT_TRUE(m_seen.failure);
    EXPECT_EQ(m_seen.failure->kind(), AudioRecorderError::Kind::noAudioBuffersReceived);
    EXPECT_EQ(m_seen.failure->message().toStdString(), "No audio buffers were received from the selected microphone.");
    EXPECT_FALSE(m_seen.recordingWhenFailed);
    EXPECT_EQ(m_seen.failures, 1);

    const QString kept = m_recorder->recordedFilePath();
    ASSERT_FALSE(kept.isEmpty());
    expectToneFile(kept, 0.2, 1.5);
}

int clientRecordStreams()
{
    const Answer outputs = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    return int(outputs.output.count(QStringLiteral("protocol-native")));
}

TEST_F(AudioRecorderTest, DestroyingARunningRecorderStopsItsCaptureWithoutCallbacks)
{
    const int before = clientRecordStreams();
    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.ready > 0; }, 2000));
    EXPECT_EQ(clientRecordStreams(), before + 1);
    m_recorder.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return clientRecordStreams() == before; }, 2000));
    EXPECT_EQ(m_seen.failures, 0);
}

} // namespace
