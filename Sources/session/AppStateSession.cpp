// The spine of a dictation session: the delayed start behind a shortcut press, the menu's
// start/stop, the stop that hands the recording to the transcription pipeline, the two cancellations
// and the shared tear-downs. The timed overlay states after a run are session/TimedOverlays.cpp.
#include "app/AppState.h"

#include "audio/AudioRecorder.h"
#include "overlay/RecordingOverlayManager.h"
#include "platform/Logging.h"
#include "platform/Scheduler.h"
#include "platform/SystemAudioStatus.h"
#include "processing/ContextCaptureTask.h"
#include "processing/PrivacyPolicy.h"
#include "processing/RealtimeTranscriptionStream.h"
#include "session/RecordingStartError.h"

#include <QFile>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace {

const QString cancelledStatus = QStringLiteral("Cancelled");

// Longer waits than this are no start delay anyone means; the timers cannot hold them.
constexpr double maxShortcutStartDelay = 3600.0;

} // namespace

// ----- Shortcut starts

void AppState::scheduleShortcutStart(RecordingTriggerMode mode)
{
    cancelPendingShortcutStart(false);
    m_pendingSelectionSnapshot = collectSelectionSnapshot();
    m_pendingManualCommandInvocation = manualCommandModifierHeld();
    m_pendingShortcutStartMode = mode;

    double delay = m_shortcutStartDelay;
    if (!std::isfinite(delay)) {
        qCWarning(lcRecording, "Start delay is not a finite number; starting at once");
        delay = 0;
    }
    if (!(delay > 0)) {
        m_pendingShortcutStartMode.reset();
        startRecording(mode);
        return;
    }
    delay = std::min(delay, maxShortcutStartDelay);

    const quint64 serial = ++m_session.pendingShortcutStartSerial;
    updateEscapeKeyCapture();
    scheduler().schedule(delay, this, [this, serial] {
        // Cancelled meanwhile, or replaced by a newer start.
        if (serial != m_session.pendingShortcutStartSerial || !m_pendingShortcutStartMode)
            return;
        const RecordingTriggerMode pendingMode = *m_pendingShortcutStartMode;
        m_pendingShortcutStartMode.reset();
        ++m_session.pendingShortcutStartSerial;
        startRecording(pendingMode);
    });
}

void AppState::cancelPendingShortcutStart(bool resetMode)
{
    ++m_session.pendingShortcutStartSerial;
    m_pendingSelectionSnapshot.reset();
    m_pendingManualCommandInvocation = false;
    if (resetMode)
        m_pendingShortcutStartMode.reset();
}

void AppState::toggleRecording()
{
    qCInfo(lcRecording, "toggleRecording() called, isRecording=%d", int(m_isRecording));
    cancelPendingShortcutStart();
    if (m_isRecording) {
        stopAndTranscribe();
        return;
    }
    m_shortcutSessionController.beginManual(RecordingTriggerMode::toggle);
    startRecording(RecordingTriggerMode::toggle);
}

AppSelectionSnapshot AppState::collectSelectionSnapshot() const
{
    // With context awareness off, only an explicit edit-mode command reads the selection.
    const bool explicitCommand =
        m_isCommandModeEnabled && m_commandModeStyle == CommandModeStyle::manual && manualCommandModifierHeld();
    // Without a test provider the reader asks the desktop; each of its reads of the other
    // client is bounded.
    const SessionSeams* seams = m_platform.sessionSeams;
    const std::function<AppSelectionSnapshot()> read =
        seams && seams->selectionSnapshotProvider
            ? seams->selectionSnapshotProvider
            : std::function<AppSelectionSnapshot()>(
                  [this] { return m_contextService->collectSelectionSnapshot(m_platform.windowContext); });
    return PrivacyPolicy(m_defaults).selectionSnapshot(read, explicitCommand);
}

bool AppState::manualCommandModifierHeld() const
{
    return m_shortcutMonitoring.hotkeyManager().currentPressedModifiers().contains(
        CommandModeManualModifiers::shortcutModifier(m_commandModeManualModifier));
}

// ----- Stop and cancel

void AppState::clearRecorderCallbacks()
{
    m_audioRecorder->setOnRecordingReady(nullptr);
    m_audioRecorder->setOnRecordingFailure(nullptr);
    disconnect(m_session.audioLevelConnection);
    m_session.audioLevelConnection = {};
}

void AppState::stopAndTranscribe()
{
    cancelPendingShortcutStart();
    cancelRecordingInitializationTimer();
    m_shortcutSessionController.reset();
    m_activeRecordingTriggerMode.reset();

    RecordingHandOff handOff;
    handOff.intent = m_currentSessionIntent;
    m_currentSessionIntent = SessionIntent::dictation();

    clearRecorderCallbacks();
    m_runInspection.setDebugStatusMessage(QStringLiteral("Preparing audio"));

    handOff.capturedContext = std::exchange(m_capturedContext, std::nullopt);
    // Not cancelled: the run waits for what it still collects.
    handOff.contextTask = std::exchange(m_contextCaptureTask, nullptr);
    handOff.runID = ++m_session.recordingGeneration;
    m_transcribingRunID = handOff.runID;
    // From here until the text is pasted, the keys are for the window focused now.
    m_delivery.beginDelivery();
    // A start whose capture is still being built sees this and takes its capture down.
    m_liveRecordingGeneration = 0;

    // The recorder closes its file on its own thread while this one shows the change; its
    // answer comes on a later turn, after everything below.
    QPointer<AppState> self(this);
    m_audioRecorder->stopRecording([self, handOff](const std::optional<QString>& filePath) mutable {
        if (!self) {
            // Nobody is left to take the file: it must not stay behind.
            if (filePath)
                QFile::remove(*filePath);
            return;
        }
        handOff.filePath = filePath;
        self->handleRecordingStopped(handOff);
    });

    m_runInspection.setLastRawTranscript(QString());
    m_runInspection.setLastPostProcessedTranscript(QString());
    m_runInspection.setLastContextSummary(QString());
    m_runInspection.setLastPostProcessingStatus(QString());
    m_runInspection.setLastPostProcessingPrompt(QString());
    m_runInspection.setLastContextScreenshotDataURL(std::nullopt);
    m_runInspection.setLastContextScreenshotStatus(QStringLiteral("No screenshot"));

    setIsRecording(false);
    restoreAudioInterruptionIfNeeded();

    setIsTranscribing(true);
    setStatusText(QStringLiteral("Preparing audio..."));
    setErrorMessage(std::nullopt);
    playAlertSound(QStringLiteral("Pop"));
    m_overlayManager->showTranscribing();
    updateEscapeKeyCapture();
}

void AppState::handleRecordingStopped(const RecordingHandOff& handOff)
{
    // On the monotonic clock, so that a latency measurement can split the time from the
    // key's release to the upload at the recorder's end.
    qCDebug(lcRecording, "Recording handed over at monotonic ns %lld",
            static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count()));
    // Cancelled while the recorder was closing the file: the cancel took the run down;
    // only the stream and the recorder's file are left to go (unless a newer recording
    // owns the recorder by now).
    if (!isCurrentRun(handOff.runID)) {
        if (handOff.contextTask)
            handOff.contextTask->cancel();
        if (!m_isRecording) {
            tearDownRealtimeService();
            m_audioRecorder->cleanup();
            refreshAvailableMicrophonesIfNeeded();
        }
        if (handOff.filePath)
            QFile::remove(*handOff.filePath);
        return;
    }
    // The disk refused the recording while the user spoke; the words went on in memory
    // and are transcribed all the same, but the user hears of the full disk.
    if (m_audioRecorder->diskRefusedLastRecording() && handOff.filePath)
        setErrorMessage(m_audioRecorder->lastRecordingFoundDiskFull()
                            ? RecordingStartError::diskFullMessage
                            : QStringLiteral("Не удаётся записать звук на диск"));
    if (m_onRecordingFinished) {
        m_onRecordingFinished(handOff);
        return;
    }
    startTranscriptionRun(handOff);
}

void AppState::cancelTranscription()
{
    if (!m_isTranscribing)
        return;
    m_transcribingRunID = 0;
    endDeliveryHold();
    m_delivery.endDelivery();
    if (m_transcriptionTask) {
        m_transcriptionTask->cancel();
        m_transcriptionTask.reset();
    }
    if (m_contextCaptureTask) {
        m_contextCaptureTask->cancel();
        m_contextCaptureTask.reset();
    }
    m_capturedContext.reset();

    m_shortcutSessionController.reset();
    m_activeRecordingTriggerMode.reset();
    m_currentSessionIntent = SessionIntent::dictation();

    setIsRecording(false);
    setIsTranscribing(false);
    setErrorMessage(std::nullopt);
    m_runInspection.setDebugStatusMessage(cancelledStatus);
    setStatusText(cancelledStatus);

    m_overlayManager->dismiss();
    m_audioRecorder->cleanup();
    if (m_transcribingAudioFileName) {
        AudioStorage::deleteAudioFile(*m_transcribingAudioFileName);
        m_transcribingAudioFileName.reset();
    }
    tearDownRealtimeService();
    endCriticalDictationActivity();
    refreshAvailableMicrophonesIfNeeded();
    updateEscapeKeyCapture();

    if (!m_isRecording && !m_isTranscribing && m_statusText == cancelledStatus)
        scheduleReadyStatusReset(2.0, QSet<QString>{cancelledStatus});
}

void AppState::cancelToggleShortcutSession()
{
    if (m_pendingShortcutStartMode != RecordingTriggerMode::toggle &&
        m_activeRecordingTriggerMode != RecordingTriggerMode::toggle)
        return;
    cancelPendingShortcutStart();
    m_shortcutSessionController.reset();
    m_activeRecordingTriggerMode.reset();

    clearRecorderCallbacks();
    cancelRecordingInitializationTimer();

    if (m_contextCaptureTask) {
        m_contextCaptureTask->cancel();
        m_contextCaptureTask.reset();
    }
    m_capturedContext.reset();
    m_currentSessionIntent = SessionIntent::dictation();

    const bool wasRecording = m_isRecording;
    m_liveRecordingGeneration = 0;
    setIsRecording(false);
    setErrorMessage(std::nullopt);
    m_runInspection.setDebugStatusMessage(cancelledStatus);
    setStatusText(cancelledStatus);

    m_overlayManager->dismiss();
    tearDownRealtimeService();
    // A delayed start that never began has no capture to throw away.
    if (wasRecording)
        m_audioRecorder->cancelRecording();
    restoreAudioInterruptionIfNeeded();
    endCriticalDictationActivity();
    refreshAvailableMicrophonesIfNeeded();
    updateEscapeKeyCapture();

    if (!m_isRecording && !m_isTranscribing && m_statusText == cancelledStatus)
        scheduleReadyStatusReset(2.0, QSet<QString>{cancelledStatus});
}

// ----- Tear-downs

void AppState::cancelRecordingInitializationTimer()
{
    ++m_session.recordingInitializationSerial;
    m_recordingInitializationArmed = false;
}

void AppState::tearDownRealtimeService()
{
    m_audioRecorder->setOnPCM16Samples(nullptr);
    if (const std::shared_ptr<RealtimeTranscriptionStream> stream = std::exchange(m_realtimeService, nullptr))
        stream->cancel();
}

void AppState::restoreAudioInterruptionIfNeeded()
{
    if (!m_session.activeAudioInterruption)
        return;
    const bool previouslyMuted = *m_session.activeAudioInterruption;
    m_session.activeAudioInterruption.reset();
    // An output the user had muted before stays muted.
    if (!previouslyMuted && m_platform.audioStatus)
        m_platform.audioStatus->setDefaultOutputMuted(false);
}

void AppState::beginCriticalDictationActivity()
{
    if (m_session.automaticTerminationDisabled)
        return;
    // The desktop has no automatic termination of idle applications; the flag only keeps
    // the begin and end paired.
    qCDebug(lcRecording, "ZerbKorvel dictation in progress");
    m_session.automaticTerminationDisabled = true;
}

void AppState::endCriticalDictationActivity()
{
    if (!m_session.automaticTerminationDisabled)
        return;
    m_session.automaticTerminationDisabled = false;
}
