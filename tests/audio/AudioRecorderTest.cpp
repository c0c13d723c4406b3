#include "audio/AudioRecorder.h"

#include "platform/AppPaths.h"
#include "support/TestEnvironment.h"

#include "PulseTestServer.h"
#include "SignalAnalysis.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaDevices>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Reaches the failure report as the recorder's own paths do, with a chosen recording.
class AudioRecorderTestAccess {
public:
    static quint64 currentRecording(const AudioRecorder& recorder) { return recorder.m_generation.load(); }
    static void reportFailure(AudioRecorder& recorder, const AudioRecorderError& error, quint64 recording)
    {
        recorder.reportRecordingFailure(error, recording);
    }
};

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

// What was said up to the release is in the file. A microphone fed through a pipe hears a
// tone whose last 100 ms are an octave higher; the stop comes as those last samples go in,
// and silence follows. The higher part is in the file, and nothing much after it.
TEST_F(AudioRecorderTest, AudioUpToTheStopIsInTheFile)
{
    constexpr int rate = 16000, chunkFrames = rate / 100; // 10 ms pieces
    constexpr int toneChunks = 80, lastChunks = 10, silenceChunks = 50;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The module makes the pipe itself.
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("mic")));
    const Answer loaded =
        pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
               QStringLiteral("source_name=zk_pipe_mic"), QStringLiteral("file=") + QString::fromLocal8Bit(fifo),
               QStringLiteral("format=s16le"), QStringLiteral("rate=16000"), QStringLiteral("channels=1"),
               QStringLiteral("source_properties=device.description=ZkPipeMicrophone")});
    ASSERT_TRUE(loaded.ok) << loaded.output.toStdString();
    const QString module = loaded.output.trimmed();
    struct Unload {
        QString module;
        ~Unload() { pactl({QStringLiteral("unload-module"), module}); }
    } unload{module};
    const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return qtListsSource(QStringLiteral("zk_pipe_mic")); }, 5000));

    // Real time, from a thread of its own: silence until the recording runs, the tone,
    // then the stop, then silence.
    std::atomic<bool> speak{false}, done{false};
    std::thread writer([&] {
        auto next = std::chrono::steady_clock::now();
        int phase = 0; // chunks of the tone written
        double t = 0;
        for (int after = 0; after < silenceChunks && !done;) {
            std::vector<int16_t> chunk(chunkFrames, 0);
            const bool inTone = speak && phase < toneChunks + lastChunks;
            if (inTone) {
                const double hz = phase < toneChunks ? toneHz : 2 * toneHz;
                for (int16_t& sample : chunk) {
                    sample = int16_t(12000 * std::sin(2 * M_PI * hz * t));
                    t += 1.0 / rate;
                }
                ++phase;
            } else if (phase > 0) {
                ++after;
            }
            (void)!::write(fd, chunk.data(), chunk.size() * sizeof(int16_t));
            if (inTone && phase == toneChunks + lastChunks)
                QMetaObject::invokeMethod(m_recorder.get(), [this] { m_recorder->stopRecording({}); });
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    });
    struct Join {
        std::thread& thread;
        std::atomic<bool>& done;
        ~Join()
        {
            done = true;
            thread.join();
        }
    } join{writer, done};

    std::optional<QString> path;
    bool stopped = false;
    QObject::connect(m_recorder.get(), &AudioRecorder::isRecordingChanged, m_recorder.get(), [&](bool recording) {
        if (!recording)
            stopped = true;
    });
    ASSERT_EQ(m_recorder->startRecording(QStringLiteral("zk_pipe_mic")), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_recorder->isRecording(); }, 3000));
    speak = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped; }, 5000));
    path = m_recorder->recordedFilePath();
    ASSERT_FALSE(path->isEmpty());

    const SignalAnalysis::WavContents wav = SignalAnalysis::readWav(*path);
    ASSERT_TRUE(wav.ok) << wav.error.toStdString();
    std::vector<int16_t> samples = wav.samples;
    // Silence after the tone: at most a little, from the moment the stop took.
    size_t trailing = 0;
    while (!samples.empty() && std::abs(samples.back()) < 200) {
        samples.pop_back();
        ++trailing;
    }
    EXPECT_LE(trailing, size_t(rate * 30 / 1000)) << "silence after the stop is kept";
    // The higher part, counted back from the end in 10 ms windows.
    int higher = 0;
    while (size_t(higher + 1) * chunkFrames <= samples.size()) {
        const std::vector<int16_t> window(samples.end() - (higher + 1) * chunkFrames,
                                          samples.end() - higher * chunkFrames);
        if (std::abs(SignalAnalysis::zeroCrossingFrequency(window, rate) - 2 * toneHz) > 100)
            break;
        ++higher;
    }
    EXPECT_GE(higher * 10, 90) << "ms of the last 100 ms in the file";
    EXPECT_LE(higher * 10, 110);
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return chunks.load() > 0; }, 10000)) << "the side feed got nothing";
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
    QElapsedTimer sinceStart;
    sinceStart.start();
    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.ready > 0; }, 2000));
    QTest::qWait(700);

    const int module = moduleIndex(QStringLiteral("module-remap-source"), QStringLiteral("source_name=zk_test_mic"));
    ASSERT_GE(module, 0);
    ASSERT_TRUE(pactl({QStringLiteral("unload-module"), QString::number(module)}).ok);

    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.failures > 0; }, 3000)) << "the failure was never reported";
    // The microphone was there this long; on a busy machine the sound server's answers take
    // longer, and the file is as long as what it recorded meanwhile, not longer.
    const double heardSeconds = sinceStart.elapsed() / 1000.0;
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
    expectToneFile(kept, 0.5, heardSeconds + 0.1);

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

    // Three watchdog periods at most: the one running when the audio stopped, the next,
    // which reopens the stream, and the one of the reopened stream.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.failures > 0; }, 3 * AudioRecorder::watchdogTimeoutMs + 1500))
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

// A record stream of this process's on the source with that name: its index, or -1.
int ourRecordStreamOn(const QString& sourceName)
{
    QString sourceIndex;
    for (const QString& line : pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")})
                                   .output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() >= 2 && fields[1] == sourceName)
            sourceIndex = fields[0];
    }
    for (const QString& line :
         pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")})
             .output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() >= 4 && fields[1] == sourceIndex && fields[3].contains(QStringLiteral("protocol-native")))
            return fields[0].toInt();
    }
    return -1;
}

TEST_F(AudioRecorderTest, StalledStreamIsReopenedOnceAndTheRecordingGoesOn)
{
    // A source that delivers nothing, and the recording's stream moved onto it: the
    // stream stalls while the chosen microphone works on.
    const Answer loaded = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                 QStringLiteral("source_name=zk_stall_source")});
    ASSERT_TRUE(loaded.ok);
    struct Unload {
        QString module;
        ~Unload() { pactl({QStringLiteral("unload-module"), module}); }
    } unload{loaded.output.trimmed()};
    ASSERT_TRUE(pactl({QStringLiteral("suspend-source"), QStringLiteral("zk_stall_source"), QStringLiteral("1")}).ok);
    m_recorder->setOnPCM16Samples([this](const QByteArray& chunk) {
        std::lock_guard lock(m_seen.feedMutex);
        m_seen.feed += chunk;
    });
    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.ready > 0; }, 2000));
    const int stream = ourRecordStreamOn(TestEnvironment::testMicrophoneSource());
    ASSERT_GE(stream, 0);
    ASSERT_TRUE(
        pactl({QStringLiteral("move-source-output"), QString::number(stream), QStringLiteral("zk_stall_source")}).ok);
    QTest::qWait(300);
    const auto fed = [this] {
        std::lock_guard lock(m_seen.feedMutex);
        return m_seen.feed.size();
    };
    const qsizetype stalledAt = fed();

    // Within two watchdog periods the stream is reopened on the microphone and audio
    // comes again; nothing fails.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fed() > stalledAt + 24000; }, 2 * AudioRecorder::watchdogTimeoutMs + 1500))
        << "no audio after the stall";
    EXPECT_EQ(m_seen.failures, 0);
    EXPECT_TRUE(m_recorder->isRecording());
    EXPECT_GE(ourRecordStreamOn(TestEnvironment::testMicrophoneSource()), 0);
    const std::optional<QString> path = stopAndWait();
    ASSERT_TRUE(path);
    expectToneFile(*path, 0.5, 6.0);
}

int clientRecordStreams()
{
    const Answer outputs = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    return int(outputs.output.count(QStringLiteral("protocol-native")));
}

TEST_F(AudioRecorderTest, DestroyingARunningRecorderStopsItsCaptureWithoutCallbacks)
{
    const int before = clientRecordStreams();
    const QStringList filesBefore = wavFilesInPrivateFolder();
    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.ready > 0; }, 2000));
    EXPECT_EQ(clientRecordStreams(), before + 1);
    ASSERT_EQ(wavFilesInPrivateFolder().size(), filesBefore.size() + 1);
    m_recorder.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return clientRecordStreams() == before; }, 2000));
    EXPECT_EQ(m_seen.failures, 0);
    // Nobody can take the recording any more: its file does not stay behind.
    EXPECT_EQ(wavFilesInPrivateFolder(), filesBefore);
}

// A start run on a thread of its own, as the owner runs it; the test's main thread stays
// free to show that nothing there waits for it.
class BackgroundStart {
public:
    BackgroundStart(AudioRecorder& recorder, const QString& uid)
        : m_thread([this, &recorder, uid] {
              m_result = recorder.startRecording(uid);
              m_done = true;
          })
    {
    }
    ~BackgroundStart() { m_thread.join(); }
    bool done() const { return m_done.load(); }
    const std::optional<AudioRecorderError>& result() const { return m_result; }

private:
    std::optional<AudioRecorderError> m_result;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Resumes the suspended test microphone after a long while, should a test otherwise wait
// on it for ever; whether it had to is what the tests check.
class SafetyResume {
public:
    SafetyResume()
        : m_thread([this] {
              std::unique_lock lock(m_mutex);
              if (!m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_stop; })) {
                  m_fired = true;
                  lock.unlock();
                  pactl({QStringLiteral("suspend-source"), QStringLiteral("zk_test_mic"), QStringLiteral("0")});
              }
          })
    {
    }
    ~SafetyResume()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    bool fired() const { return m_fired.load(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

bool suspendTestMicrophone(bool suspended)
{
    return pactl({QStringLiteral("suspend-source"), QStringLiteral("zk_test_mic"),
                  suspended ? QStringLiteral("1") : QStringLiteral("0")})
        .ok;
}

// On a suspended source the sound server never lets the record stream run, and Qt's
// start blocks until it does.
TEST_F(AudioRecorderTest, StartOnASuspendedMicrophoneReopensOnceThenGivesUp)
{
    ResumeTestMicrophone resume;
    const int streamsBefore = clientRecordStreams();
    const QStringList filesBefore = wavFilesInPrivateFolder();
    ASSERT_TRUE(suspendTestMicrophone(true));
    SafetyResume safety;

    BackgroundStart start(*m_recorder, TestEnvironment::testMicrophoneSource());
    QTest::qWait(300);
    // While the start is stuck, the main thread's synchronous call still returns.
    m_recorder->cleanup();
    EXPECT_FALSE(safety.fired()) << "cleanup() waited for the stuck microphone";
    EXPECT_FALSE(start.done());

    // One watchdog period for the first stream, one for the reopened one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return start.done(); }, 2 * AudioRecorder::watchdogTimeoutMs + 1500))
        << "the start never gave up";
    EXPECT_FALSE(safety.fired()) << "the start ended only when the microphone came back";
    ASSERT_TRUE(start.result());
    EXPECT_EQ(start.result()->message().toStdString(), "No audio buffers were received from the selected microphone.");
    EXPECT_FALSE(m_recorder->isCapturing());
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_recorder->isRecording());
    EXPECT_EQ(m_seen.failures, 0) << "a failed start is the caller's answer, not a failure callback";
    EXPECT_EQ(wavFilesInPrivateFolder(), filesBefore);

    // Once the sound server lets the abandoned stream go, it is closed, not left open.
    ASSERT_TRUE(suspendTestMicrophone(false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return clientRecordStreams() == streamsBefore; }, 3000))
        << "the abandoned record stream stayed open";

    // And the recorder records again.
    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.ready > 0; }, 2000));
    EXPECT_TRUE(stopAndWait());
}

// What ends a stuck start at once (the user's Escape, the release of a hold, the quit),
// without waiting for the sound server.
TEST_F(AudioRecorderTest, CancelStopAndDestructionEndAStuckStartAtOnce)
{
    enum class End { cancel, stop, destroy };
    const int streamsBefore = clientRecordStreams();
    for (End end : {End::cancel, End::stop, End::destroy}) {
        SCOPED_TRACE(int(end));
        ResumeTestMicrophone resume;
        if (!m_recorder)
            m_recorder = std::make_unique<AudioRecorder>();
        ASSERT_TRUE(suspendTestMicrophone(true));
        SafetyResume safety;
        {
            // On a loaded machine the sound server now and then lets a start through while
            // the suspension is being applied; a start that ends early on every try is the
            // fault.
            std::optional<BackgroundStart> stuck;
            std::string early;
            for (int attempt = 0; attempt < 3 && !stuck; ++attempt) {
                stuck.emplace(*m_recorder, TestEnvironment::testMicrophoneSource());
                QTest::qWait(300);
                if (!stuck->done())
                    break;
                early = stuck->result() ? stuck->result()->message().toStdString() : "it started";
                stuck.reset();
                m_recorder->cancelRecording();
                QCoreApplication::processEvents();
                ASSERT_TRUE(suspendTestMicrophone(true));
            }
            ASSERT_TRUE(stuck) << "the start never waited on the suspended microphone: " << early;
            BackgroundStart& start = *stuck;
            std::optional<std::optional<QString>> handedOut;
            switch (end) {
            case End::cancel:
                m_recorder->cancelRecording();
                break;
            case End::stop:
                m_recorder->stopRecording([&](const std::optional<QString>& path) { handedOut = path; });
                break;
            case End::destroy:
                m_recorder.reset();
                // The quit went by without waiting for the microphone to come back.
                EXPECT_FALSE(safety.fired());
                break;
            }
            // Ending the start does not wait for the sound server; the margin is for a
            // loaded machine, and the kind check below tells it from the watchdog.
            ASSERT_TRUE(QTest::qWaitFor([&] { return start.done(); }, 1800)) << "the start went on waiting";
            EXPECT_FALSE(safety.fired());
            ASSERT_TRUE(start.result());
            // Ended by the owner, not by the watchdog.
            EXPECT_EQ(start.result()->kind(), AudioRecorderError::Kind::failedToStartCaptureSession);
            if (end == End::stop) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return handedOut.has_value(); }, 3000));
                EXPECT_EQ(*handedOut, std::nullopt);
            }
            if (m_recorder) {
                QCoreApplication::processEvents();
                EXPECT_FALSE(m_recorder->isRecording());
                EXPECT_FALSE(m_recorder->isCapturing());
            }
        }
        // The abandoned stream closes once the server lets it go (which a sound server on a
        // busy machine takes seconds to do); the next case starts from a server without it.
        ASSERT_TRUE(suspendTestMicrophone(false));
        ASSERT_TRUE(QTest::qWaitFor([&] { return clientRecordStreams() == streamsBefore; }, 15000))
            << "the abandoned record stream stayed open";
    }
    EXPECT_EQ(m_seen.failures, 0);
}

TEST_F(AudioRecorderTest, FailureOfAnEarlierRecordingLeavesTheCurrentOneAlone)
{
    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    const quint64 first = AudioRecorderTestAccess::currentRecording(*m_recorder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.ready > 0; }, 2000));
    ASSERT_TRUE(stopAndWait());
    m_recorder->cleanup();

    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.ready > 1; }, 2000));
    AudioRecorderTestAccess::reportFailure(*m_recorder, AudioRecorderError::noAudioBuffersReceived(), first);
    // cleanup() runs after the report on the session thread; what the report queued for
    // the main thread is handled by the next turn.
    m_recorder->cleanup();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_recorder->isCapturing());
    EXPECT_TRUE(m_recorder->isRecording());
    EXPECT_EQ(m_seen.failures, 0);
    EXPECT_TRUE(stopAndWait());
}

// The owner stops (and clears its callbacks) while a failure is already on its way: the
// audio the failure kept reaches whoever takes the recording, exactly once.
TEST_F(AudioRecorderTest, FailureJustBeforeAStopHandsTheKeptAudioOnOnce)
{
    for (bool callbackSet : {false, true}) {
        SCOPED_TRACE(callbackSet);
        m_seen.ready = 0;
        m_seen.failures = 0;
        if (!callbackSet)
            m_recorder->setOnRecordingFailure(nullptr);
        ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.ready > 0; }, 2000));
        QTest::qWait(700);
        AudioRecorderTestAccess::reportFailure(*m_recorder, AudioRecorderError::noAudioBuffersReceived(),
                                               AudioRecorderTestAccess::currentRecording(*m_recorder));
        const std::optional<QString> handedOut = stopAndWait();
        QCoreApplication::processEvents();
        const QString kept = m_recorder->recordedFilePath();
        ASSERT_FALSE(kept.isEmpty()) << "the failure kept nothing";
        if (callbackSet) {
            EXPECT_EQ(int(handedOut.has_value()) + m_seen.failures, 1) << "the audio went to both, or to nobody";
        } else {
            EXPECT_EQ(m_seen.failures, 0);
            ASSERT_TRUE(handedOut) << "the stop handed out nothing";
        }
        if (handedOut) {
            EXPECT_EQ(*handedOut, kept);
        }
        expectToneFile(kept, 0.5, 1.6);
        m_recorder->cleanup();
        EXPECT_FALSE(QFile::exists(kept));
        m_recorder->setOnRecordingFailure([this](const AudioRecorderError& error) {
            ++m_seen.failures;
            m_seen.failure = error;
        });
    }
}

TEST_F(AudioRecorderTest, CancelAfterAnUnheardFailureDeletesTheKeptAudio)
{
    const QStringList before = wavFilesInPrivateFolder();
    m_recorder->setOnRecordingFailure(nullptr);
    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.ready > 0; }, 2000));
    QTest::qWait(300);
    AudioRecorderTestAccess::reportFailure(*m_recorder, AudioRecorderError::noAudioBuffersReceived(),
                                           AudioRecorderTestAccess::currentRecording(*m_recorder));
    m_recorder->cancelRecording();
    // A stop's completion comes after the cancel's work; there is nothing left to hand out.
    EXPECT_EQ(stopAndWait(), std::nullopt);
    EXPECT_TRUE(m_recorder->recordedFilePath().isEmpty());
    EXPECT_EQ(wavFilesInPrivateFolder(), before);
}

TEST_F(AudioRecorderTest, RecordingsLeftOverFromAnEarlierRunGoWhenTheFirstRecorderStarts)
{
    const QString leftover = AppPaths::privateTemporaryFolder() + QStringLiteral("/LEFT-OVER.wav");
    auto makeLeftover = [&] {
        QFile file(leftover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    };
    makeLeftover();
    // Another recorder still lives (the fixture's): the file may be its recording.
    {
        AudioRecorder second;
    }
    EXPECT_TRUE(QFile::exists(leftover));
    // The only recorder there is the new one: the file was left by a run that ended.
    m_recorder.reset();
    {
        AudioRecorder only;
    }
    EXPECT_FALSE(QFile::exists(leftover));
}

TEST_F(AudioRecorderTest, PrivateFolderIsMadeAgainOnlyAsARealFolderOfOurs)
{
    const QString folder = AppPaths::privateTemporaryFolder();
    const QByteArray native = QFile::encodeName(folder);
    QTemporaryDir elsewhere;

    // Gone (a cleaner emptied the runtime folder): made again, private, and recorded into.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_seen.ready > 0; }, 2000));
    const std::optional<QString> path = stopAndWait();
    ASSERT_TRUE(path);
    struct stat st {};
    ASSERT_EQ(::lstat(native.constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    m_recorder->cleanup();

    // Replaced by a symlink: nothing is written through it.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(), native.constData()), 0);
    const std::optional<AudioRecorderError> error = m_recorder->startRecording(TestEnvironment::testMicrophoneSource());
    ::unlink(native.constData());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message().toStdString(), "Could not begin recording audio: Missing temporary output URL.");
    EXPECT_FALSE(m_recorder->isCapturing());
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    ASSERT_TRUE(AppPaths::ensurePrivateTemporaryFolder());
}

} // namespace
