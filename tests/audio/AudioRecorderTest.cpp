// The recorder on the test sound server: what it records, the stop, silence, a microphone
// that goes away or stalls.
#include "AudioRecorderFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using namespace PulseTestServer;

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

// A real full disk: the private folder on a small file system of its own, nearly full, so
// that it fills up a quarter of a second into the recording. The recording goes on in
// memory and its whole audio is written where there is room when it stops.
TEST_F(AudioRecorderTest, AFolderThatFillsUpMidRecordingKeepsTheWholeRecording)
{
    const QByteArray folder = QFile::encodeName(AppPaths::privateTemporaryFolder());
    if (::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=512k,mode=0700") != 0)
        GTEST_SKIP() << "this machine does not let the test mount a small file system (" << std::strerror(errno)
                     << "); the refusal injected in pipeline_pulse_tests stands in for it";
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{folder};
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(folder.constData(), &fs), 0);
    {
        QFile filler(QFile::decodeName(folder) + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const qint64 room = qint64(fs.f_bavail) * qint64(fs.f_bsize);
        ASSERT_EQ(filler.write(QByteArray(room - 8 * 1024, '\0')), room - 8 * 1024);
    }
    QTemporaryDir overflow;
    ASSERT_TRUE(overflow.isValid());
    m_recorder->setOverflowFolder(overflow.path());

    ASSERT_EQ(m_recorder->startRecording(TestEnvironment::testMicrophoneSource()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_recorder->diskRefusedLastRecording() || m_seen.failures > 0; }, 4000))
        << "the small file system never refused the recording";
    ASSERT_EQ(m_seen.failures, 0) << "the refusal ended the recording: " << m_seen.failure->message().toStdString();
    QElapsedTimer sinceRefusal;
    sinceRefusal.start();
    QTest::qWait(800);
    EXPECT_TRUE(m_recorder->isCapturing()) << "the recording ended at the refusal";
    const std::optional<QString> path = stopAndWait();
    EXPECT_EQ(m_seen.failures, 0);
    EXPECT_TRUE(m_recorder->lastRecordingFoundDiskFull());
    ASSERT_TRUE(path.has_value()) << "the stop handed out no recording";
    EXPECT_TRUE(path->startsWith(overflow.path() + "/")) << path->toStdString();
    // The audio before the refusal (what the small disk took) and after it (held in memory).
    expectToneFile(*path, 0.8, 60);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(*path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing half-written stays in the full folder.
    EXPECT_EQ(QDir(QFile::decodeName(folder)).entryList({QStringLiteral("*.wav")}, QDir::Files), QStringList());
    m_recorder->cleanup();
    EXPECT_FALSE(QFile::exists(*path));
}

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
} // namespace
