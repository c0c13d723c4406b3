// The recorder's start on a thread of its own: stuck starts on a suspended microphone and
// how a cancel, a stop or the end of the recorder ends them, failures of an earlier
// recording, and the private folder the recordings go to.
#include "AudioRecorderFixture.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace PulseTestServer;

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
    EXPECT_TRUE(QTest::qWaitFor([&] { return clientRecordStreams() == streamsBefore; }, 10000))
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
            m_recorder = std::make_unique<AudioRecorder>(&testAudioCapture());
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
        AudioRecorder second(&testAudioCapture());
    }
    EXPECT_TRUE(QFile::exists(leftover));
    // The only recorder there is the new one: the file was left by a run that ended.
    m_recorder.reset();
    {
        AudioRecorder only(&testAudioCapture());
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
