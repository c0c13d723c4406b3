#include "SetupViewFixture.h"

#include "audio/AudioRecorder.h"
#include "onboarding/SetupTestHotkeyHarness.h"
#include "support/TestAudioCapture.h"

#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace {

using Phase = SetupView::TestPhase;
const VirtualKeyCode fn{63};

// A recorder start that hangs until the test lets it go (or, as a backstop so that a
// fault fails the test instead of hanging it, until a few seconds have passed).
class HangingStart {
public:
    std::optional<AudioRecorderError> run()
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        if (!m_changed.wait_for(lock, std::chrono::seconds(4), [this] { return m_released; }))
            m_timedOut = true;
        return std::nullopt;
    }
    bool entered()
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool timedOut()
    {
        std::lock_guard lock(m_mutex);
        return m_timedOut;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
    bool m_timedOut = false;
};

class SetupLiveTestShutdownTest : public SetupViewFixture {};

} // namespace

TEST_F(SetupLiveTestShutdownTest, AHangingMicrophoneStartHoldsUpNeitherTheEndNorTouchesWhatIsGone)
{
    makeView(false);
    auto start = std::make_shared<HangingStart>();
    QPointer<AudioRecorder> recorder;
    QThread* recorderEndedOn = nullptr;
    SetupLiveTest::Dependencies deps;
    deps.makeRecorder = [&recorder, &recorderEndedOn] {
        auto made = std::make_unique<AudioRecorder>(&testAudioCapture());
        recorder = made.get();
        QObject::connect(
            made.get(), &QObject::destroyed, made.get(),
            [&recorderEndedOn] { recorderEndedOn = QThread::currentThread(); }, Qt::DirectConnection);
        return made;
    };
    deps.startRecorder = [start](AudioRecorder&, const QString&) { return start->run(); };
    SetupViewTestAccess::setLiveTestDependencies(*view, deps);
    view->liveTest().appear();
    harness.keyEvents.press(fn);
    ASSERT_TRUE(waitFor([&start] { return start->entered(); }));

    // The test goes (a fresh one takes its place over the same view) while its start hangs.
    SetupViewTestAccess::setLiveTestDependencies(*view, {});
    harness.keyEvents.release(fn);
    const bool endWaitedForTheStart = start->timedOut();
    start->release();
    EXPECT_FALSE(endWaitedForTheStart);

    // The late answer finds its test gone: nothing of the view's test changes, and the
    // recorder is let go on the main thread.
    ASSERT_TRUE(waitFor([&recorder] { return recorder.isNull(); }));
    spinFor(20);
    EXPECT_EQ(state().testPhase, Phase::idle);
    EXPECT_EQ(state().testError, std::nullopt);
    EXPECT_EQ(view->liveTest().recorder(), nullptr);
    EXPECT_EQ(recorderEndedOn, QThread::currentThread());
}
