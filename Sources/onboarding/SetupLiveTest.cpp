/*
 * Runs a trial dictation from key press to transcript. appear() suspends the app's own hotkey
 * monitoring and starts the harness, whose actions reach handleAction(). A start action leads
 * through beginRecording(), a worker thread and recorderStartFinished() to the recording phase; a
 * stop action leads through stopRecording() and recordingStopped() to the transcription, and
 * finish() closes the attempt. The outcome lands in the shared view state, with setPhase() noting
 * how to animate it and changed() telling the owner afterwards. m_generation ties late answers to
 * the attempt they belong to.
 */
#include "onboarding/SetupLiveTest.h"

#include "app/AppState.h"
#include "audio/AudioRecorder.h"
#include "cloud/TranscriptionService.h"
#include "onboarding/SetupTestHotkeyHarness.h"
#include "platform/PostToOwner.h"
#include "shortcuts/GlobalShortcutBackendError.h"

#include <thread>

using Phase = SetupView::TestPhase;

namespace {
// The springs phase changes move with: a step of the test itself, and its outcome.
SetupLiveTestMotion stepSpring()
{
    return SetupLiveTestMotion::spring(0.4, 0.8);
}
SetupLiveTestMotion outcomeSpring()
{
    return SetupLiveTestMotion::spring(0.5, 0.7);
}
} // namespace

// The app state, view state and harness are kept as references, so they have to outlive this
// object; the destructor may still use them through disappear().
SetupLiveTest::SetupLiveTest(AppState& appState, SetupView::State& state, SetupTestHotkeyHarness& harness,
                             Dependencies dependencies, std::function<void()> onChange)
    : m_appState(appState), m_state(state), m_harness(harness), m_dependencies(std::move(dependencies)),
      m_onChange(std::move(onChange))
{
}

SetupLiveTest::~SetupLiveTest()
{
    // A recorder start still under way is not waited for: its thread owns what it needs
    // and its answer finds this object gone.
    if (m_onScreen)
        disappear();
}

void SetupLiveTest::appear()
{
    // A repeated call would otherwise suspend the app's monitoring a second time for one later
    // resume.
    if (m_onScreen)
        return;
    m_onScreen = true;
    m_appState.refreshAvailableMicrophones();
    m_state.testMicPulsing = true;
    // The app's own monitoring would hear the same press and start a real dictation into
    // the focused window; it stands aside until the step goes.
    m_appState.shortcutMonitoring().suspendHotkeyMonitoringForSetupTest();
    startTestHotkeyMonitoring();
    changed();
}

void SetupLiveTest::disappear()
{
    if (!m_onScreen)
        return;
    m_onScreen = false;
    // The test stops listening before the app's monitoring resumes, so that the two do not both
    // hear one press.
    stopTestHotkeyMonitoring();
    m_appState.shortcutMonitoring().resumeHotkeyMonitoringAfterSetupTest();
    changed();
}

void SetupLiveTest::startTestHotkeyMonitoring()
{
    const QPointer<SetupLiveTest> self(this);
    m_harness.setOnAction([self](DictationShortcutAction action) {
        if (self)
            self->handleAction(action);
    });
    const ShortcutConfiguration configuration{
        m_appState.shortcutPreferences().holdShortcut(), m_appState.shortcutPreferences().toggleShortcut(), {}};
    // A harness that cannot start is shown as a finished test with its error. The caller,
    // appear(), announces the change.
    if (const auto error = m_harness.start(configuration, m_appState.shortcutStartDelay())) {
        m_state.testError = GlobalShortcutBackendErrors::description(*error);
        setPhase(Phase::done, SetupLiveTestMotion::immediate());
    }
}

// What is dropped depends on the phase. While starting or recording, the attempt is discarded and
// the phase returns to idle. While transcribing, the request goes on and finish() still writes its
// result. In idle or done, just the recorder pointer is cleared.
void SetupLiveTest::stopTestHotkeyMonitoring()
{
    m_harness.stop();
    disconnect(m_levelConnection);
    // Leaving mid-recording must not leave the microphone open or the step stuck in a
    // phase no press can leave: the recording is discarded and the test starts afresh.
    const bool wasListening = m_starting || m_state.testPhase == Phase::recording;
    if (m_recorder && m_recorder->isRecording())
        m_recorder->cancelRecording();
    if (wasListening) {
        m_recorder.reset();
        // A recorder still starting on its thread is compared with the new number when its answer
        // arrives, and beginRecording()'s callback cancels it.
        ++m_generation;
        m_starting = false;
        m_stopWhenStarted = false;
        m_state.testAudioLevel = 0;
        setPhase(Phase::idle, SetupLiveTestMotion::immediate());
    } else if (m_state.testPhase != Phase::transcribing) {
        m_recorder.reset();
    }
}

void SetupLiveTest::handleAction(const DictationShortcutAction& action)
{
    switch (action.type) {
    case DictationShortcutAction::Type::start:
        // The phase is still idle while a recorder starts, so m_starting is what turns away a
        // second press in that time. Presses during recording or transcribing are ignored too.
        if (m_starting || (m_state.testPhase != Phase::idle && m_state.testPhase != Phase::done))
            return;
        if (m_state.testPhase == Phase::done)
            resetTest();
        beginRecording();
        break;
    case DictationShortcutAction::Type::stop:
        // A short press can end before the recorder is up; the stop is remembered and carried out
        // by recorderStartFinished().
        if (m_starting) {
            m_stopWhenStarted = true;
            return;
        }
        if (m_state.testPhase == Phase::recording && m_recorder)
            stopRecording();
        break;
    case DictationShortcutAction::Type::switchedToToggle:
        break;
    }
}

void SetupLiveTest::beginRecording()
{
    // A recorder from the factory arrives as a unique_ptr; it becomes shared because the worker
    // thread and the later callbacks hold it as well.
    std::shared_ptr<AudioRecorder> recorder(m_dependencies.makeRecorder ? m_dependencies.makeRecorder().release()
                                                                        : new AudioRecorder(m_appState.audioCapture()));
    const quint64 generation = ++m_generation;
    const QPointer<SetupLiveTest> self(this);
    recorder->setOnRecordingFailure([self, generation](const AudioRecorderError& error) {
        if (self)
            self->recordingFailed(generation, error);
    });
    m_recorder = recorder;
    m_starting = true;
    m_stopWhenStarted = false;
    const QString deviceUID = m_appState.selectedMicrophoneID();
    // The start blocks for as long as the sound server (or an injected starter) takes. It
    // runs on a thread of its own that owns everything it touches, so nothing on the main
    // thread ever waits for it, not this object's end nor the app's quit. The recorder
    // goes back to the main thread with the answer and is let go there.
    std::thread([self, recorder, starter = m_dependencies.startRecorder, deviceUID, generation]() mutable {
        const std::optional<AudioRecorderError> failure =
            starter ? starter(*recorder, deviceUID) : recorder->startRecording(deviceUID);
        // The raw pointer is taken first because the lambda below moves the shared_ptr away.
        AudioRecorder* context = recorder.get();
        postToOwner(context, [self, recorder = std::move(recorder), generation, failure] {
            if (self && generation == self->m_generation) {
                self->recorderStartFinished(generation, failure);
            } else if (!failure) {
                // Abandoned while it started: the capture that came up must not stay live.
                recorder->cancelRecording();
            }
        });
    }).detach();
}

void SetupLiveTest::recorderStartFinished(quint64 generation, const std::optional<AudioRecorderError>& failure)
{
    if (generation != m_generation)
        return;
    m_starting = false;
    // A failed start goes straight from idle to done. Bumping the generation makes
    // recordingFailed() ignore a further failure report from this recorder.
    if (failure) {
        m_harness.resetSession();
        m_recorder.reset();
        ++m_generation;
        m_state.testError = failure->message();
        setPhase(Phase::done, stepSpring());
        changed();
        return;
    }
    m_state.testError.reset();
    m_levelConnection = connect(m_recorder.get(), &AudioRecorder::audioLevelChanged, this, [this](float level) {
        m_state.testAudioLevel = level;
        changed();
    });
    setPhase(Phase::recording, stepSpring());
    changed();
    // Replays a stop that came during the start: the recording phase is announced first, then
    // transcribing follows in the same call.
    if (std::exchange(m_stopWhenStarted, false))
        stopRecording();
}

void SetupLiveTest::stopRecording()
{
    disconnect(m_levelConnection);
    m_state.testAudioLevel = 0;
    m_harness.setTranscribing(true);
    setPhase(Phase::transcribing, stepSpring());
    changed();
    // The callback holds the recorder itself, so it can still be cleaned up if this object is gone
    // by then.
    const std::shared_ptr<AudioRecorder> recorder = m_recorder;
    const QPointer<SetupLiveTest> self(this);
    recorder->stopRecording([self, recorder](const std::optional<QString>& filePath) {
        if (self)
            self->recordingStopped(recorder, filePath);
        else
            recorder->cleanup();
    });
}

void SetupLiveTest::recordingStopped(std::shared_ptr<AudioRecorder> recorder, const std::optional<QString>& filePath)
{
    if (!filePath) {
        if (!m_state.testError)
            m_state.testError = QStringLiteral("No audio file was created.");
        finish(m_state.testError, stepSpring());
        recorder->cleanup();
        return;
    }
    CloudResult<std::unique_ptr<TranscriptionService>> made =
        m_dependencies.makeService ? m_dependencies.makeService() : m_appState.makeTranscriptionService();
    if (!made) {
        finish(made.failure().localizedDescription(), outcomeSpring());
        recorder->cleanup();
        return;
    }
    // The callback below holds the service as well as the member, so the service does not depend
    // on this object staying alive.
    m_service = std::shared_ptr<TranscriptionService>(std::move(made.value()));
    const std::shared_ptr<TranscriptionService> service = m_service;
    const QPointer<SetupLiveTest> self(this);
    service->transcribe(*filePath, QString(), std::nullopt, QString(), QString(),
                        [self, recorder, service](CloudResult<QString> result) {
                            if (self) {
                                // The transcript is stored before finish(), whose changed() tells
                                // the owner that the outcome can be read.
                                if (result)
                                    self->m_state.testTranscript = result.value();
                                self->finish(result ? std::nullopt
                                                    : std::optional<QString>(result.failure().localizedDescription()),
                                             outcomeSpring());
                                // Clears the member only while it still holds this service, not
                                // one a later test has put there.
                                if (self->m_service == service)
                                    self->m_service.reset();
                            }
                            // The temporary recording goes in every case.
                            recorder->cleanup();
                        });
}

// Common end of an attempt, good or bad. The recorder is dropped and the generation bumped so that
// a late failure report cannot overwrite the outcome; the transcript is left as it is.
void SetupLiveTest::finish(const std::optional<QString>& error, const SetupLiveTestMotion& motion)
{
    m_harness.setTranscribing(false);
    m_recorder.reset();
    ++m_generation;
    m_state.testError = error;
    setPhase(Phase::done, motion);
    changed();
}

void SetupLiveTest::recordingFailed(quint64 generation, const AudioRecorderError& error)
{
    if (generation != m_generation || !m_recorder)
        return;
    disconnect(m_levelConnection);
    m_state.testAudioLevel = 0;
    // finish() lets go of m_recorder, so a local copy keeps the recorder alive for cleanup().
    const std::shared_ptr<AudioRecorder> recorder = m_recorder;
    finish(error.message(), stepSpring());
    recorder->cleanup();
}

// Sends no changed(), so the owner learns of the reset with whatever is announced next. When a
// press restarts a finished test, that is usually the recording phase or a failed start.
void SetupLiveTest::resetTest()
{
    setPhase(Phase::idle, SetupLiveTestMotion::immediate());
    m_state.testTranscript.clear();
    m_state.testError.reset();
    m_state.testAudioLevel = 0;
    m_state.testMicPulsing = true;
    m_harness.setTranscribing(false);
    if (m_recorder) {
        if (m_recorder->isRecording())
            m_recorder->cancelRecording();
        m_recorder.reset();
        ++m_generation;
    }
}

QString SetupLiveTest::testShortcutPrompt() const
{
    const bool hold = m_appState.shortcutPreferences().hasEnabledHoldShortcut();
    const bool toggle = m_appState.shortcutPreferences().hasEnabledToggleShortcut();
    const QString holdName = m_appState.shortcutPreferences().holdShortcut().displayName();
    const QString toggleName = m_appState.shortcutPreferences().toggleShortcut().displayName();
    if (hold && toggle)
        return QStringLiteral("Удерживай ") + holdName + QStringLiteral(" или нажми ") + toggleName;
    if (hold)
        return QStringLiteral("Удерживай ") + holdName;
    if (toggle)
        return QStringLiteral("Нажми ") + toggleName;
    return QStringLiteral("Открой меню значка в трее панели и выбери «Начать диктовку»");
}

QString SetupLiveTest::retryShortcutPrompt() const
{
    return testShortcutPrompt() + QStringLiteral(" — чтобы попробовать ещё раз");
}

void SetupLiveTest::setPhase(Phase phase, const SetupLiveTestMotion& motion)
{
    m_state.testPhase = phase;
    // The serial grows even if the phase stays the same. Announcing is left to the callers, so the
    // owner is told after the other fields are written.
    m_phaseChange = {m_phaseChange.serial + 1, phase, motion};
}

void SetupLiveTest::changed()
{
    if (m_onChange)
        m_onChange();
}
