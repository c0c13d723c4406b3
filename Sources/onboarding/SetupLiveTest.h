#pragma once

#include "audio/AudioRecorderError.h"
#include "cloud/CloudResult.h"
#include "onboarding/SetupLiveTestMotion.h"
#include "onboarding/SetupView.h"
#include "shortcuts/DictationShortcutSessionController.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AppState;
class AudioRecorder;
class SetupTestHotkeyHarness;
class TranscriptionService;

// The live dictation test: while its step is on screen it answers the harness's actions
// with a recorder of its own and the cloud transcription, and writes the outcome into the
// first-run view's test fields. It never touches AppState's dictation, overlay, pipeline
// or history; AppState's own shortcut monitoring stands aside while the test listens, so
// one press does not also start a real dictation. Main thread only.
class SetupLiveTest final : public QObject {
public:
    struct Dependencies {
        // A new recorder for each test. Unset: an AudioRecorder on the app's capture.
        std::function<std::unique_ptr<AudioRecorder>()> makeRecorder;
        // Runs on a worker thread (the recorder's start blocks). Unset: the recorder's own start.
        std::function<std::optional<AudioRecorderError>(AudioRecorder&, const QString& deviceUID)> startRecorder;
        // Unset: AppState::makeTranscriptionService().
        std::function<CloudResult<std::unique_ptr<TranscriptionService>>()> makeService;
    };

    SetupLiveTest(AppState& appState, SetupView::State& state, SetupTestHotkeyHarness& harness,
                  Dependencies dependencies, std::function<void()> onChange);
    ~SetupLiveTest() override;

    // The step came on screen / went off screen.
    void appear();
    void disappear();
    // Clears the outcome of a finished test before the next one.
    void resetTest();

    // What to press, and what to press to try again.
    QString testShortcutPrompt() const;
    QString retryShortcutPrompt() const;

    // The latest phase change the test made, and how it is to be shown. The serial grows
    // with every change, so a view can tell a change it has not shown yet.
    struct PhaseChange {
        quint64 serial = 0;
        SetupView::TestPhase phase = SetupView::TestPhase::idle;
        SetupLiveTestMotion motion = SetupLiveTestMotion::immediate();
    };
    const PhaseChange& lastPhaseChange() const { return m_phaseChange; }

    bool isOnScreen() const { return m_onScreen; }
    AudioRecorder* recorder() const { return m_recorder.get(); }

private:
    void startTestHotkeyMonitoring();
    void stopTestHotkeyMonitoring();
    void handleAction(const DictationShortcutAction& action);
    void beginRecording();
    void recorderStartFinished(quint64 generation, const std::optional<AudioRecorderError>& failure);
    void stopRecording();
    void recordingStopped(std::shared_ptr<AudioRecorder> recorder, const std::optional<QString>& filePath);
    void recordingFailed(quint64 generation, const AudioRecorderError& error);
    void finish(const std::optional<QString>& error, const SetupLiveTestMotion& motion);
    void setPhase(SetupView::TestPhase phase, const SetupLiveTestMotion& motion);
    void changed();

    AppState& m_appState;
    SetupView::State& m_state;
    SetupTestHotkeyHarness& m_harness;
    Dependencies m_dependencies;
    std::function<void()> m_onChange;
    std::shared_ptr<AudioRecorder> m_recorder;
    QMetaObject::Connection m_levelConnection;
    // Bumped whenever the test recorder is replaced or dropped: late answers of an older
    // recorder are ignored.
    quint64 m_generation = 0;
    bool m_starting = false;
    bool m_stopWhenStarted = false;
    bool m_onScreen = false;
    PhaseChange m_phaseChange;
    std::shared_ptr<TranscriptionService> m_service;
};
