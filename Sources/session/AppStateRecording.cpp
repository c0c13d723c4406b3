// Getting a dictation from "start" to "recording": the permission gates with the parked
// microphone prompt, the output mute, the recorder start on a worker, the initialising
// overlay, the first real audio and the failure path.
#include "app/AppState.h"

#include "audio/AudioRecorder.h"
#include "cloud/CloudAPI.h"
#include "context/ContextCollector.h"
#include "overlay/RecordingOverlayManager.h"
#include "platform/Clipboard.h"
#include "platform/DesktopPlaces.h"
#include "platform/Logging.h"
#include "platform/Permissions.h"
#include "platform/PostToOwner.h"
#include "platform/Scheduler.h"
#include "platform/SystemAudioStatus.h"
#include "processing/ContextCaptureTask.h"
#include "processing/PostProcessingService.h"
#include "processing/PrivacyPolicy.h"
#include "processing/RealtimeTranscriptionService.h"
#include "processing/RunRecord.h"
#include "session/PermissionTexts.h"
#include "session/RecordingStartError.h"

#include <QPointer>
#include <QThreadPool>

#include <chrono>

namespace {

double secondsNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double millisecondsSince(double startedAt)
{
    return (secondsNow() - startedAt) * 1000.0;
}

const QString microphoneGrantedStatus = QStringLiteral("Микрофон access granted. Press and hold again to record.");

bool isScreenCapturePermissionError(const QString& error)
{
    const QString lower = error.toLower();
    return lower.contains(QLatin1String("permission")) || lower.contains(QLatin1String("screen recording"));
}

} // namespace

// ----- Start and its gates

void AppState::startRecording(RecordingTriggerMode triggerMode)
{
    const double t0 = secondsNow();
    qCInfo(lcRecording, "startRecording() entered");
    if (m_isRecording || m_isTranscribing)
        return;

    const std::optional<AppSelectionSnapshot> snapshot = m_pendingSelectionSnapshot;
    const bool pendingManual = m_pendingManualCommandInvocation;
    cancelPendingShortcutStart();
    // A start from the menu took no snapshot: the modifiers held at the click decide.
    const bool manualRequested = snapshot ? pendingManual : manualCommandModifierHeld();

    if (!prepareRecordingStart(triggerMode, snapshot, manualRequested, t0))
        return;
    if (!ensureMicrophoneAccess())
        return;
    qCInfo(lcRecording, "mic access check passed: %.3fms", millisecondsSince(t0));
    applyAudioInterruptionIfNeeded();
    beginRecording(triggerMode);
    qCInfo(lcRecording, "startRecording() finished: %.3fms", millisecondsSince(t0));
}

void AppState::failStartGate(const QString& error, const QString& status, const QString& sound, PermissionAlert alert,
                             const QString& alertMessage)
{
    setErrorMessage(error);
    setStatusText(status);
    m_activeRecordingTriggerMode.reset();
    m_currentSessionIntent = SessionIntent::dictation();
    m_shortcutSessionController.reset();
    updateEscapeKeyCapture();
    if (!sound.isEmpty())
        playAlertSound(sound);
    presentPermissionAlert(alert, alertMessage);
}

void AppState::presentPermissionAlert(PermissionAlert alert, const QString& message)
{
    if (const SessionSeams* seams = m_platform.sessionSeams; seams && seams->permissionAlertPresenter) {
        seams->permissionAlertPresenter(alert, message);
        return;
    }
    switch (alert) {
    case PermissionAlert::accessibility:
        m_permissionRequests.showAccessibilityAlert();
        break;
    case PermissionAlert::microphone:
        m_permissionRequests.showMicrophonePermissionAlert();
        break;
    case PermissionAlert::screenshot:
        m_permissionRequests.showScreenshotPermissionAlert(message);
        break;
    }
}

bool AppState::prepareRecordingStart(RecordingTriggerMode triggerMode,
                                     const std::optional<AppSelectionSnapshot>& selectionSnapshot,
                                     std::optional<bool> manualCommandRequested, std::optional<double> startedAt)
{
    m_activeRecordingTriggerMode = triggerMode;

    // The polled flag: a grant the poll has not seen yet still refuses.
    if (!m_permissionRequests.hasAccessibility()) {
        failStartGate(PermissionTexts::accessibilityStartError(), QStringLiteral("No XTest input"), QString(),
                      PermissionAlert::accessibility);
        return false;
    }
    if (startedAt)
        qCInfo(lcRecording, "accessibility check passed: %.3fms", millisecondsSince(*startedAt));

    const AppSelectionSnapshot snapshot = selectionSnapshot ? *selectionSnapshot : collectSelectionSnapshot();
    const bool manual = manualCommandRequested ? *manualCommandRequested : manualCommandModifierHeld();
    const std::optional<SessionIntent> intent = resolveSessionIntent(triggerMode, snapshot, manual);
    if (!intent)
        return false;

    if (intent->isCommandMode()) {
        if (!ensureScreenCaptureAccess())
            return false;
        if (startedAt)
            qCInfo(lcRecording, "screen capture check passed: %.3fms", millisecondsSince(*startedAt));
    } else {
        // A dictation never needs the screenshot.
        m_permissionRequests.setHasScreenRecordingPermission(m_permissionRequests.hasScreenCapturePermission());
    }

    m_currentSessionIntent = *intent;
    m_overlayManager->setRecordingTriggerMode(triggerMode, false);
    return true;
}

bool AppState::ensureScreenCaptureAccess()
{
    const bool granted = m_permissionRequests.hasScreenCapturePermission();
    m_permissionRequests.setHasScreenRecordingPermission(granted);
    if (granted)
        return true;
    const QString error = PermissionTexts::screenCaptureStartError();
    failStartGate(error, QStringLiteral("Screenshot Required"), QStringLiteral("Basso"), PermissionAlert::screenshot,
                  error);
    return false;
}

bool AppState::ensureMicrophoneAccess()
{
    const Permissions::MicrophoneAuthorization status = m_platform.permissions->microphoneAuthorizationStatus();
    switch (status) {
    case Permissions::MicrophoneAuthorization::authorized:
        return true;
    case Permissions::MicrophoneAuthorization::notDetermined: {
        if (!m_activeRecordingTriggerMode)
            return false;
        const AppSelectionSnapshot snapshot =
            m_pendingSelectionSnapshot ? *m_pendingSelectionSnapshot : collectSelectionSnapshot();
        prepareForMicrophonePermissionPrompt(*m_activeRecordingTriggerMode, snapshot,
                                             m_currentSessionIntent.isManualCommand());
        QPointer<AppState> self(this);
        m_platform.permissions->requestMicrophoneAccess([self](bool granted) {
            // Posted once more, so the answer is never handled inside the request call.
            postToOwner(self, [self, granted] { self->handleMicrophonePromptAnswer(granted); });
        });
        return false;
    }
    case Permissions::MicrophoneAuthorization::denied:
    case Permissions::MicrophoneAuthorization::restricted:
        break;
    }
    failStartGate(PermissionTexts::microphoneStartError(status, DesktopPlaces::soundSettings()),
                  QStringLiteral("No Микрофон"), QString(), PermissionAlert::microphone);
    return false;
}

void AppState::prepareForMicrophonePermissionPrompt(RecordingTriggerMode triggerMode,
                                                    const std::optional<AppSelectionSnapshot>& selectionSnapshot,
                                                    std::optional<bool> manualCommandRequested)
{
    m_session.pendingMicrophonePermissionTriggerMode = triggerMode;
    m_session.pendingMicrophonePermissionSelectionSnapshot = selectionSnapshot;
    m_session.pendingMicrophonePermissionManualCommandRequested = manualCommandRequested;
    // No shortcut event can arrive while the prompt is open.
    m_shortcutMonitoring.suspendHotkeyMonitoringForMicrophonePrompt();
    m_shortcutSessionController.reset();
    m_activeRecordingTriggerMode.reset();
    cancelRecordingInitializationTimer();
    clearRecorderCallbacks();
    m_overlayManager->dismiss();
    updateEscapeKeyCapture();
}

void AppState::handleMicrophonePromptAnswer(bool granted)
{
    const std::optional<RecordingTriggerMode> mode =
        std::exchange(m_session.pendingMicrophonePermissionTriggerMode, {});
    const std::optional<AppSelectionSnapshot> snapshot =
        std::exchange(m_session.pendingMicrophonePermissionSelectionSnapshot, {});
    const std::optional<bool> manual = std::exchange(m_session.pendingMicrophonePermissionManualCommandRequested, {});
    m_shortcutMonitoring.resumeHotkeyMonitoringAfterMicrophonePrompt();
    if (!mode)
        return;

    if (!granted) {
        failStartGate(PermissionTexts::microphoneStartError(Permissions::MicrophoneAuthorization::denied,
                                                            DesktopPlaces::soundSettings()),
                      QStringLiteral("No Микрофон"), QString(), PermissionAlert::microphone);
        return;
    }
    setErrorMessage(std::nullopt);
    if (*mode == RecordingTriggerMode::toggle) {
        // The gates run again (the world may have changed during the prompt), but not the
        // microphone one.
        if (m_isRecording || m_isTranscribing)
            return;
        if (!prepareRecordingStart(RecordingTriggerMode::toggle, snapshot, manual, std::nullopt))
            return;
        m_shortcutSessionController.beginManual(RecordingTriggerMode::toggle);
        applyAudioInterruptionIfNeeded();
        beginRecording(RecordingTriggerMode::toggle);
        return;
    }
    // A hold start cannot resume: its key was let go while the prompt was open.
    m_currentSessionIntent = SessionIntent::dictation();
    setStatusText(microphoneGrantedStatus);
    scheduleReadyStatusReset(2.0, QSet<QString>{microphoneGrantedStatus});
}

// ----- Beginning a recording

void AppState::applyAudioInterruptionIfNeeded()
{
    if (!m_dictationAudioInterruptionEnabled || m_session.activeAudioInterruption || !m_platform.audioStatus)
        return;
    if (m_platform.audioStatus->isDefaultOutputMuted()) {
        m_session.activeAudioInterruption = true;
        return;
    }
    // A refused mute leaves nothing to restore.
    if (m_platform.audioStatus->setDefaultOutputMuted(true))
        m_session.activeAudioInterruption = false;
}

void AppState::beginRecording(RecordingTriggerMode triggerMode)
{
    qCInfo(lcRecording, "beginRecording() entered");
    beginCriticalDictationActivity();
    // The upload at the stop then finds its connection open.
    if (CloudAPI* api = m_cloudAPI ? m_cloudAPI : (CloudAPI::hasShared() ? &CloudAPI::shared() : nullptr))
        api->warmUpConnection();
    m_timedOverlays.clearPendingOverlayDismissToken();
    const quint64 generation = ++m_session.recordingGeneration;
    m_liveRecordingGeneration = generation;
    setErrorMessage(std::nullopt);
    setIsRecording(true);
    setStatusText(QStringLiteral("Starting..."));
    m_session.hasShownScreenshotPermissionAlert = false;
    m_session.overlayShownForRecording = false;
    updateEscapeKeyCapture();
    // The delivery saves the clipboard before it pastes: another program's contents take
    // time to read (a large image, seconds), so the read starts now, while the user speaks.
    if (m_preserveClipboard) {
        for (Clipboard* clipboard : {m_platform.clipboard, m_platform.primarySelection}) {
            if (clipboard)
                clipboard->prepareSnapshot();
        }
    }

    cancelRecordingInitializationTimer();
    const quint64 timerSerial = m_session.recordingInitializationSerial;
    m_recordingInitializationArmed = true;
    scheduler().schedule(0.2, this, [this, timerSerial, triggerMode] {
        if (timerSerial != m_session.recordingInitializationSerial || m_session.overlayShownForRecording)
            return;
        m_recordingInitializationArmed = false;
        m_session.overlayShownForRecording = true;
        qCInfo(lcRecording, "engine slow — showing initializing overlay");
        m_timedOverlays.clearPendingOverlayDismissToken();
        m_overlayManager->showInitializing(m_activeRecordingTriggerMode.value_or(triggerMode),
                                           m_currentSessionIntent.isCommandMode());
    });

    const QString deviceUID = m_selectedMicrophoneID;
    QPointer<AppState> self(this);
    m_audioRecorder->setOnRecordingReady([self, generation] {
        if (self)
            self->handleRecordingReady(generation);
    });
    m_audioRecorder->setOnRecordingFailure([self, generation](const AudioRecorderError& error) {
        if (!self || generation != self->m_liveRecordingGeneration)
            return;
        self->cancelRecordingInitializationTimer();
        self->handleRecordingFailure(error);
    });
    startRealtimeStreamingIfEnabled();

    if (!m_recorderStartPool) {
        m_recorderStartPool = std::make_shared<QThreadPool>();
        m_recorderStartPool->setMaxThreadCount(1);
    }
    AudioRecorder* recorder = m_audioRecorder.get();
    // A recording the private temporary folder refuses (a full disk there) goes where the
    // recordings are kept.
    recorder->setOverflowFolder(AudioStorage::audioStorageDirectory());
    recorder->prepareForStart();
    const auto starter = m_platform.sessionSeams ? m_platform.sessionSeams->recorderStarter
                                                 : std::function<std::optional<AudioRecorderError>(const QString&)>();
    m_recorderStartPool->start([self, recorder, starter, deviceUID, generation] {
        const double started = secondsNow();
        const std::optional<AudioRecorderError> failure =
            starter ? starter(deviceUID) : recorder->startRecording(deviceUID);
        if (!failure)
            qCInfo(lcRecording, "audioRecorder.startRecording() done: %.3fms", millisecondsSince(started));
        // Posted to the recorder, which outlives this worker (the pool is waited for before
        // it goes); the state object's guard is read on the main thread only.
        postToOwner(recorder, [self, generation, failure] {
            if (self)
                self->handleRecorderStartFinished(generation, failure);
        });
    });
}

void AppState::handleRecorderStartFinished(quint64 generation, const std::optional<AudioRecorderError>& failure)
{
    const bool current = generation == m_liveRecordingGeneration && m_isRecording && m_activeRecordingTriggerMode;
    if (failure) {
        if (!current)
            return; // the dictation ended while the start was under way: nothing to report
        cancelRecordingInitializationTimer();
        handleRecordingFailure(*failure);
        return;
    }
    if (!current) {
        // Stopped or cancelled before the capture was built: the stop found nothing to
        // end, so the capture that came up afterwards must not stay live. A newer
        // recording owns the recorder now and is left alone.
        if (!m_isRecording) {
            qCInfo(lcRecording, "A stopped start brought its capture up late; taking it down");
            m_audioRecorder->cancelRecording();
        }
        return;
    }
    if (PrivacyPolicy(m_defaults).readsActiveWindow())
        startContextCapture();
    disconnect(m_session.audioLevelConnection);
    RecordingOverlayManager* overlay = m_overlayManager.get();
    m_session.audioLevelConnection = connect(m_audioRecorder.get(), &AudioRecorder::audioLevelChanged, overlay,
                                             [overlay](float level) { overlay->updateAudioLevel(level); });
}

void AppState::handleRecordingReady(quint64 generation)
{
    if (generation != m_liveRecordingGeneration || !m_isRecording)
        return;
    cancelRecordingInitializationTimer();
    qCInfo(lcRecording, "first real audio — transitioning to waveform");
    setStatusText(QStringLiteral("Recording..."));
    m_timedOverlays.clearPendingOverlayDismissToken();
    const RecordingTriggerMode mode = m_activeRecordingTriggerMode.value_or(RecordingTriggerMode::hold);
    if (m_session.overlayShownForRecording)
        m_overlayManager->transitionToRecording(mode, m_currentSessionIntent.isCommandMode());
    else
        m_overlayManager->showRecording(mode, m_currentSessionIntent.isCommandMode());
    m_session.overlayShownForRecording = true;
    playAlertSound(QStringLiteral("Tink"));
}

void AppState::startRealtimeStreamingIfEnabled()
{
    if (!m_realtimeStreamingEnabled)
        return;
    const QString base = resolvedTranscriptionBaseURL().trimmed();
    if (base.isEmpty()) {
        qCInfo(lcRecording, "realtime streaming requested but base URL is empty — skipping");
        return;
    }
    RealtimeTranscriptionService::Configuration config{
        base, resolvedTranscriptionAPIKey(), m_realtimeStreamingModel.trimmed(), resolvedTranscriptionLanguage()};
    // The last reference may go on the recorder's sample thread: the object is deleted
    // on the main thread, where its socket lives.
    std::shared_ptr<RealtimeTranscriptionService> service(
        new RealtimeTranscriptionService(std::move(config), m_platform.scheduler),
        [](RealtimeTranscriptionService* s) { s->deleteLater(); });
    if (const std::optional<RealtimeTranscriptionError> failure = service->start()) {
        qCCritical(lcRecording, "failed to start realtime service: %s",
                   qUtf8Printable(failure->localizedDescription()));
        return;
    }
    m_realtimeService = service;
    const std::weak_ptr<RealtimeTranscriptionService> weak = service;
    m_audioRecorder->setOnPCM16Samples([weak](const QByteArray& chunk) {
        if (const std::shared_ptr<RealtimeTranscriptionService> live = weak.lock())
            live->appendPCM16(chunk);
    });
}

void AppState::startContextCapture()
{
    if (m_contextCaptureTask) {
        m_contextCaptureTask->cancel();
        m_contextCaptureTask.reset();
    }
    m_capturedContext.reset();
    m_runInspection.setLastContextSummary(QStringLiteral("Collecting app context..."));
    m_runInspection.setLastPostProcessingStatus(QString());
    m_runInspection.setLastContextScreenshotDataURL(std::nullopt);
    m_runInspection.setLastContextScreenshotStatus(QStringLiteral("Collecting screenshot..."));

    // Without a desktop to read (a state built without the platform's reader) there is
    // nothing to collect: the stop settles on its fall-back context.
    if (!m_platform.windowContext)
        return;
    const auto task = std::make_shared<ContextCaptureTask>();
    m_contextCaptureTask = task;
    if (!m_contextCollector)
        m_contextCollector = std::make_shared<ContextCollector>(m_platform.windowContext);
    QPointer<AppState> self(this);
    const std::weak_ptr<ContextCaptureTask> weakTask = task;
    m_contextCollector->collect(m_contextService, this, [self, weakTask](const AppContext& context) {
        const std::shared_ptr<ContextCaptureTask> task = weakTask.lock();
        // A cancelled task belonged to a recording that is over; its context
        // must not reach the next one.
        if (!self || !task || task->isCancelled())
            return;
        // A newer recording is under way (with its own task, or about to get one): this
        // value is only its run's, and the shown context and the screenshot reaction
        // stay the newer recording's.
        if (self->m_contextCaptureTask != task && (self->m_contextCaptureTask || self->m_isRecording)) {
            task->publish(context);
            return;
        }
        // A stopped recording handed its task to the run, which takes the value there.
        if (self->m_contextCaptureTask == task)
            self->m_capturedContext = context;
        self->runInspection().setLastContextSummary(context.contextSummary());
        self->runInspection().setLastContextScreenshotDataURL(context.screenshotDataURL);
        self->runInspection().setLastContextScreenshotStatus(RunRecord::screenshotStatus(context));
        self->runInspection().setLastContextAppName(context.appName.value_or(QString()));
        self->runInspection().setLastContextBundleIdentifier(context.bundleIdentifier.value_or(QString()));
        self->runInspection().setLastContextWindowTitle(context.windowTitle.value_or(QString()));
        self->runInspection().setLastContextSelectedText(context.selectedText.value_or(QString()));
        self->runInspection().setLastContextLLMPrompt(context.contextPrompt.value_or(QString()));
        self->runInspection().setLastPostProcessingStatus(QStringLiteral("App context captured"));
        task->publish(context);
        if (self)
            self->handleScreenshotCaptureIssue(context.screenshotError);
    });
}

void AppState::handleScreenshotCaptureIssue(const std::optional<QString>& error)
{
    if (!error || error->isEmpty()) {
        m_session.hasShownScreenshotPermissionAlert = false;
        return;
    }
    qCritical("Screenshot capture issue: %s", qUtf8Printable(*error));
    if (!isScreenCapturePermissionError(*error) || m_session.hasShownScreenshotPermissionAlert)
        return;
    m_permissionRequests.setHasScreenRecordingPermission(false);
    // A dictation goes on without the screenshot; an edit-mode command needs it.
    if (!m_currentSessionIntent.isCommandMode() || !m_isRecording)
        return;
    setErrorMessage(*error);
    m_session.hasShownScreenshotPermissionAlert = true;
    tearDownRealtimeService();
    cancelRecordingInitializationTimer();
    clearRecorderCallbacks();
    m_audioRecorder->cancelRecording();
    disconnect(m_session.audioLevelConnection);
    if (m_contextCaptureTask) {
        m_contextCaptureTask->cancel();
        m_contextCaptureTask.reset();
    }
    m_capturedContext.reset();
    m_liveRecordingGeneration = 0;
    setIsRecording(false);
    restoreAudioInterruptionIfNeeded();
    m_shortcutSessionController.reset();
    m_activeRecordingTriggerMode.reset();
    m_currentSessionIntent = SessionIntent::dictation();
    endCriticalDictationActivity();
    setStatusText(QStringLiteral("Screenshot Required"));
    m_overlayManager->dismiss();
    updateEscapeKeyCapture();
    playAlertSound(QStringLiteral("Basso"));
    presentPermissionAlert(PermissionAlert::screenshot, *error);
}

// ----- Failure

void AppState::handleRecordingFailure(const AudioRecorderError& error)
{
    cancelRecordingInitializationTimer();
    clearRecorderCallbacks();
    // The audio recorded before the failure is kept as a failed run, so a retry can still
    // transcribe what the user said; cleanup() below deletes the recorder's own file.
    const QString keptRecording = m_audioRecorder->recordedFilePath();
    const QString worded = m_audioRecorder->lastRecordingFoundDiskFull()
                               ? RecordingStartError::diskFullMessage
                               : RecordingStartError::formattedRecordingStartError(error);
    if (!keptRecording.isEmpty() && m_isRecording)
        recordFailedRecording(keptRecording, worded);
    if (m_contextCaptureTask) {
        m_contextCaptureTask->cancel();
        m_contextCaptureTask.reset();
    }
    m_capturedContext.reset();
    tearDownRealtimeService();
    m_audioRecorder->cleanup();
    restoreAudioInterruptionIfNeeded();
    m_liveRecordingGeneration = 0;
    setIsRecording(false);
    setIsTranscribing(false);
    m_delivery.endDelivery();
    m_transcribingRunID = 0;
    if (m_transcribingAudioFileName) {
        AudioStorage::deleteAudioFile(*m_transcribingAudioFileName);
        m_transcribingAudioFileName.reset();
    }
    m_activeRecordingTriggerMode.reset();
    m_currentSessionIntent = SessionIntent::dictation();
    m_shortcutSessionController.reset();
    endCriticalDictationActivity();
    setErrorMessage(worded);
    setStatusText(QStringLiteral("Error"));
    m_overlayManager->dismiss();
    refreshAvailableMicrophonesIfNeeded();
    updateEscapeKeyCapture();
}

// ----- Quit

void AppState::keepRunsUnderWayBeforeQuit()
{
    // A run delivered just before the quit keeps its row.
    for (const RowAfterDelivery& row : std::vector<RowAfterDelivery>(m_rowsAfterDelivery))
        storeRowAfterDelivery(row);
    // A finished run whose paste waits behind a clipboard read: its row is stored now, as
    // after its paste; the paste itself goes with the process.
    if (const auto waiting = std::exchange(m_deliveryAwaitingClipboardRead, std::nullopt);
        waiting && m_isTranscribing && isCurrentRun(waiting->first)) {
        const TranscriptionPipelineHost::Delivery& delivery = waiting->second;
        qCInfo(lcRecording, "quit while a run waits for the clipboard: its row is stored first");
        recordPipelineHistoryEntry(
            delivery.parsed.transcript, delivery.processing.finalTranscript.trimmed(), delivery.processing.prompt,
            PostProcessingService::resolvedSystemPrompt(m_customSystemPrompt), delivery.context,
            delivery.processing.outcome.statusMessage(delivery.parsed, false), delivery.intent,
            delivery.savedCopy ? std::optional<QString>(delivery.savedCopy->fileName) : std::nullopt);
        // Stored once: a delivery that still comes stores nothing more.
        m_transcribingRunID = 0;
    }
    // What the user said before the quit: a failed run to retry, rather than lost.
    const std::optional<QString> kept = m_audioRecorder->closeForQuit();
    if (!kept)
        return;
    qCInfo(lcRecording, "quit during a recording: its audio is kept as a failed run");
    // The desktop is not asked for the frontmost window on the way out: its display may be
    // gone already.
    if (!m_capturedContext)
        m_capturedContext = AppContext();
    recordFailedRecording(*kept, RecordingStartError::interruptedByQuitMessage);
    m_audioRecorder->cleanup();
}
