// A dictation started on a microphone the sound server keeps suspended: the real
// recorder against the test PulseAudio server. Qt's start blocks for as long as the
// source stays suspended; the app must stay usable and quit without waiting for it.
#include "audio/AudioRecorder.h"
#include "support/AppStateFixture.h"
#include "support/EventLoopWait.h"
#include "support/OwnTimeClock.h"
#include "support/TestAudioCapture.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// A microphone of these tests' own, so that suspending it leaves the test microphone of
// other tests alone.
const QString stuckSource = QStringLiteral("zk_stuck_mic");

QString pactl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    process.waitForFinished(5000);
    return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()).trimmed() : QString();
}

bool suspendMicrophone(bool suspended)
{
    return QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("suspend-source"), stuckSource,
                                                       suspended ? QStringLiteral("1") : QStringLiteral("0")}) == 0;
}

bool qtListsSource(const QString& uid)
{
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        if (QString::fromUtf8(device.id()) == uid)
            return true;
    }
    return false;
}

class SuspendedMicrophone {
public:
    SuspendedMicrophone()
        : m_module(pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                          QStringLiteral("master=") + qEnvironmentVariable("ZK_TEST_SINK") + QStringLiteral(".monitor"),
                          QStringLiteral("source_name=") + stuckSource})),
          m_suspended(!m_module.isEmpty() && waitFor([] { return qtListsSource(stuckSource); }, 5000) &&
                      suspendMicrophone(true)),
          m_thread([this] {
              std::unique_lock lock(m_mutex);
              if (!m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_stop; })) {
                  m_waitedFor = true;
                  lock.unlock();
                  suspendMicrophone(false);
              }
          })
    {
    }
    ~SuspendedMicrophone()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
        suspendMicrophone(false);
        if (!m_module.isEmpty())
            pactl({QStringLiteral("unload-module"), m_module});
    }
    bool suspended() const { return m_suspended; }
    // The safety resume had to step in.
    bool waitedFor() const { return m_waitedFor.load(); }

private:
    QString m_module;
    bool m_suspended;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;
    std::atomic<bool> m_waitedFor{false};
    std::thread m_thread;
};

std::unique_ptr<AppState> makeState(AppStateFixture& fx)
{
    Platform platform = fx.platform();
    platform.scheduler = nullptr; // real timers: the recorder's own run on its threads anyway
    platform.audioCapture = &testAudioCapture();
    auto state = std::make_unique<AppState>(platform);
    state->setSelectedMicrophoneID(stuckSource);
    fx.seams.permissionAlertPresenter = [](AppState::PermissionAlert, const QString& message) {
        ADD_FAILURE() << "unexpected permission alert " << qPrintable(message);
    };
    return state;
}

// Escape while "Starting..." (the microphone does not come up), or while "Preparing
// audio..." after a stop that came before it did: well within the watchdog's time.
TEST(StuckMicrophone, EscapeEndsTheDictationAndTheQuitDoesNotWaitForTheMicrophone)
{
    if (!TestEnvironment::requirePulseAudio())
        return; // the requirement has recorded the failure
    for (bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "Escape while preparing audio" : "Escape while starting");
        AppStateFixture fx;
        std::unique_ptr<AppState> state = makeState(fx);
        SuspendedMicrophone microphone;
        ASSERT_TRUE(microphone.suspended());

        state->toggleRecording();
        ASSERT_TRUE(state->isRecording());
        EXPECT_EQ(state->statusText(), "Starting...");
        waitFor([] { return false; }, 300);
        EXPECT_FALSE(state->audioRecorder().isCapturing());
        if (stopFirst) {
            state->toggleRecording();
            EXPECT_EQ(state->statusText(), "Preparing audio...");
            EXPECT_TRUE(state->isTranscribing());
        }

        EXPECT_TRUE(state->handleEscapeKeyPress());
        EXPECT_FALSE(microphone.waitedFor()) << "Escape waited for the microphone";
        EXPECT_FALSE(state->isRecording());
        EXPECT_FALSE(state->isTranscribing());
        EXPECT_EQ(state->statusText(), "Cancelled");
        // No error follows: the start that ended with the dictation is not reported.
        waitFor([] { return false; }, AudioRecorder::watchdogTimeoutMs + 300);
        EXPECT_NE(state->statusText(), "Error");
        EXPECT_EQ(state->errorMessage(), std::nullopt);

        // A new start is not held up behind the stuck one, and the quit ends it rather
        // than sitting out the start's time limit.
        state->toggleRecording();
        EXPECT_TRUE(state->isRecording());
        waitFor([] { return false; }, 200);
        OwnTimeClock quit; // the main thread's own time: a loaded machine's run queue is no wait of the quit
        state.reset();
        const qint64 quitMs = quit.elapsedMs();
        EXPECT_LT(quitMs, AudioRecorder::watchdogTimeoutMs - 200) << "the quit waited for the start to give up";
        EXPECT_FALSE(microphone.waitedFor()) << "the quit waited for the microphone to come back";
        std::printf("quit with a start stuck on the suspended microphone: %lld ms\n", static_cast<long long>(quitMs));
    }
}

TEST(StuckMicrophone, StartThatNeverRunsEndsWithTheRecorderErrorAfterTheWatchdogTime)
{
    if (!TestEnvironment::requirePulseAudio())
        return;
    AppStateFixture fx;
    std::unique_ptr<AppState> state = makeState(fx);
    SuspendedMicrophone microphone;
    ASSERT_TRUE(microphone.suspended());

    state->toggleRecording();
    ASSERT_TRUE(state->isRecording());
    // The start is reopened once before it gives up. Each start can itself take seconds on
    // a busy machine before its watchdog begins, so the wait is bounded only against a hang.
    ASSERT_TRUE(waitFor([&] { return !state->isRecording(); }, 4 * AudioRecorder::watchdogTimeoutMs + 10000))
        << "the start never gave up";
    EXPECT_FALSE(microphone.waitedFor());
    EXPECT_EQ(state->statusText(), "Error");
    EXPECT_EQ(
        state->errorMessage(),
        QStringLiteral("Failed to start recording: No audio buffers were received from the selected microphone."));

    // The abandoned stream is still stuck inside the sound server's library.
    state.reset();
    EXPECT_FALSE(microphone.waitedFor()) << "the quit waited for the microphone to come back";
}

// Run as a child process by the test below: the process ends while its start is stuck.
TEST(StuckMicrophone, ChildQuitsWhileItsStartIsStuck)
{
    if (qEnvironmentVariableIsEmpty("ZK_STUCK_MICROPHONE_CHILD"))
        GTEST_SKIP() << "run as a child process by ProcessEndsCleanlyWhileAStartIsStuck";
    AppStateFixture fx;
    std::unique_ptr<AppState> state = makeState(fx);
    state->toggleRecording();
    waitFor([] { return false; }, 300);
    state.reset();
}

// The sound library's shutdown at exit would abort under a start that still waits in it.
TEST(StuckMicrophone, ProcessEndsCleanlyWhileAStartIsStuck)
{
    if (!TestEnvironment::requirePulseAudio())
        return;
    SuspendedMicrophone microphone;
    ASSERT_TRUE(microphone.suspended());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZK_STUCK_MICROPHONE_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=StuckMicrophone.ChildQuitsWhileItsStartIsStuck")});
    ASSERT_TRUE(child.waitForFinished(8000)) << "the child never ended";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_FALSE(microphone.waitedFor());
}

} // namespace
