// The state's side of the transcription pipeline: the hand-off of a stopped recording to
// its run, the three steps that end a run on the main thread, the run record, the
// service configuration, transcript processing, and the maintenance and retry of runs.
#include "app/AppState.h"

#include "audio/AudioRecorder.h"
#include "cloud/CancellationToken.h"
#include "cloud/CloudAPI.h"
#include "cloud/CloudSession.h"
#include "cloud/TranscriptionService.h"
#include "history/PipelineHistoryStore.h"
#include "overlay/RecordingOverlayManager.h"
#include "platform/Logging.h"
#include "platform/PostToOwner.h"
#include "platform/PromptGate.h"
#include "platform/Scheduler.h"
#include "processing/AudioStorage.h"
#include "processing/ContextCaptureTask.h"
#include "processing/PostProcessingService.h"
#include "processing/PrivacyPolicy.h"
#include "processing/RealtimeTranscriptionStream.h"
#include "processing/RunRecord.h"
#include "processing/StyleLearningService.h"
#include "processing/TranscriptCommands.h"
#include "processing/VocabularyMerge.h"
#include "settings/PreferenceDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QThreadPool>

namespace {

const QString noAudioMessage = QStringLiteral("Аудио не записано");
const QString nothingToTranscribeStatus = QStringLiteral("Nothing to transcribe");
const QString pressedEnterStatus = QStringLiteral("Pressed Enter");
const QString fallbackActivity =
    QStringLiteral("Could not refresh app context at stop time; using text-only post-processing.");
const QString noContextScreenshotError = QStringLiteral("No app context captured before stop");
// How long storing a run waits for its recording's copy to reach the disk.
constexpr int audioFlushWaitMs = 1000;

// The clean-up and the edit-mode transform block while their request runs: they get a
// worker of their own so the main thread never waits on the provider.
QThreadPool& processingPool()
{
    static QThreadPool pool;
    return pool;
}

// Runs `work` on a worker and hands its result to `done` on the main thread while
// `context` exists. Work that does not block (`blocks` false) runs here, its result handed
// over on the next turn all the same: a thread's round trip would only delay it.
template <typename T>
void runOffMainThread(QObject* context, bool blocks, std::function<T()> work, std::function<void(T)> done)
{
    if (!blocks) {
        postToOwner(context, [value = work(), done = std::move(done)]() mutable { done(std::move(value)); });
        return;
    }
    runThenPostToOwner(processingPool(), context, std::move(work), std::move(done));
}

} // namespace

// ----- The run's view of the state

class AppStatePipelineHost final : public TranscriptionPipelineHost {
public:
    explicit AppStatePipelineHost(AppState& state) : m_state(state) {}

    CloudResult<std::unique_ptr<TranscriptionService>> makeTranscriptionService() override
    {
        return m_state.makeTranscriptionService();
    }
    AppContext fallbackContextAtStop() override { return m_state.fallbackContextAtStop(); }
    QString stylePromptModifier(const std::optional<QString>& bundleID, const std::optional<QString>& appName) override
    {
        return m_state.stylePromptModifier(bundleID, appName);
    }
    PipelinePreferences pipelinePreferences() override
    {
        return {m_state.m_customVocabulary, m_state.m_isPressEnterVoiceCommandEnabled, m_state.m_customSystemPrompt,
                m_state.m_outputLanguage};
    }
    void applyVocabularySuggestions(const QList<SuggestedTerm>& suggestions) override
    {
        m_state.applyVocabularySuggestions(suggestions);
    }
    TranscriptCommandParsingResult parseTranscriptCommands(const QString& rawText,
                                                           bool pressEnterCommandEnabled) override
    {
        return TranscriptCommands::parseTranscriptCommands(rawText, pressEnterCommandEnabled);
    }
    void enterPostProcessingStage() override
    {
        // The answer is in: from here to the paste the main thread belongs to the run.
        m_state.holdViewsUntilDelivered();
        m_state.runInspection().setDebugStatusMessage(QStringLiteral("Running post-processing"));
    }
    void processTranscript(const QString& transcript, const SessionIntent& intent, const AppContext& context,
                           std::shared_ptr<const PostProcessingService> service, const PipelinePreferences& preferences,
                           std::shared_ptr<const CancellationToken> cancellation,
                           std::function<void(TranscriptProcessingResult)> completion) override
    {
        m_state.processTranscript(transcript, intent, context, std::move(service), preferences.customVocabulary,
                                  preferences.customSystemPrompt, preferences.outputLanguage, std::move(completion),
                                  std::move(cancellation));
    }
    Scheduler& pipelineScheduler() override { return m_state.scheduler(); }
    void completeRun(quint64 runID, const Delivery& delivery) override { m_state.finishDeliveredRun(runID, delivery); }
    void failRun(quint64 runID, const QString& errorDescription, const AppContext& context, const SessionIntent& intent,
                 const std::optional<SavedAudioFile>& savedCopy) override
    {
        m_state.finishFailedRun(runID, errorDescription, context, intent, savedCopy);
    }
    void endCancelledRun(quint64 runID) override { m_state.finishCancelledRun(runID); }

private:
    AppState& m_state;
};

TranscriptionPipelineHost& AppState::pipelineHost()
{
    if (!m_pipelineHost)
        m_pipelineHost = std::make_shared<AppStatePipelineHost>(*this);
    return *m_pipelineHost;
}

// ----- The stop completion

void AppState::startTranscriptionRun(const RecordingHandOff& handOff)
{
    if (!handOff.filePath) {
        tearDownRealtimeService();
        m_transcribingRunID = 0;
        setIsTranscribing(false);
        m_delivery.endDelivery();
        m_audioRecorder->cleanup();
        endCriticalDictationActivity();
        setErrorMessage(noAudioMessage);
        setStatusText(QStringLiteral("Error"));
        m_overlayManager->dismiss();
        refreshAvailableMicrophonesIfNeeded();
        updateEscapeKeyCapture();
        return;
    }

    // In privacy mode nothing of the dictation stays behind: the run transcribes the
    // recorder's own file, which the recorder deletes afterwards.
    const PrivacyPolicy privacy(m_defaults);
    const std::optional<SavedAudioFile> savedCopy =
        privacy.keepsDictations() ? AudioStorage::saveAudioFile(*handOff.filePath) : std::nullopt;
    m_transcribingAudioFileName = savedCopy ? std::optional<QString>(savedCopy->fileName) : std::nullopt;
    setStatusText(QStringLiteral("Распознаю…"));
    m_runInspection.setDebugStatusMessage(QStringLiteral("Transcribing audio"));

    TranscriptionRun::Inputs inputs;
    inputs.runID = handOff.runID;
    inputs.postProcessingService = std::make_shared<const PostProcessingService>(
        m_apiKey, m_apiBaseURL, m_postProcessingModel, m_postProcessingFallbackModel);
    inputs.stream = std::exchange(m_realtimeService, nullptr);
    m_audioRecorder->setOnPCM16Samples(nullptr);
    // Whatever was collected before the switch went off is not used.
    if (privacy.readsActiveWindow()) {
        inputs.capturedContext = handOff.capturedContext;
        inputs.contextTask = handOff.contextTask;
    } else if (handOff.contextTask) {
        handOff.contextTask->cancel();
    }
    inputs.transcriptionFilePath = savedCopy ? savedCopy->filePath : *handOff.filePath;
    inputs.intent = handOff.intent;
    inputs.savedCopy = savedCopy;

    if (m_transcriptionTask)
        m_transcriptionTask->cancel();
    pipelineHost();
    m_transcriptionTask = TranscriptionRun::create(m_pipelineHost, std::move(inputs));
    m_transcriptionTask->start();
}

// ----- The views' hold while a result is delivered

void AppState::holdViewsUntilDelivered()
{
    // Taken before the previous hold ends, so that the views do not redraw in between.
    m_deliveryHold = m_viewRefreshGate.hold();
    const quint64 generation = ++m_deliveryHoldGeneration;
    // Longer than any delivery's wait (the released keys, the paste, a Return): a run that
    // ends in a way nobody foresaw must not leave the windows frozen.
    QPointer<AppState> self(this);
    scheduler().schedule(ResultDelivery::deliveryViewHoldLimit, this, [self, generation] {
        if (self && self->m_deliveryHoldGeneration == generation && self->m_deliveryHold.isActive()) {
            qCWarning(lcRecording, "The views' hold for a delivery outlasted its limit; ended");
            self->m_deliveryHold.end();
        }
    });
}

void AppState::endDeliveryHold()
{
    m_deliveryHold.end();
}

// ----- The steps that end a run

void AppState::finishDeliveredRun(quint64 runID, const TranscriptionPipelineHost::Delivery& delivery)
{
    // Cancelled meanwhile, or a newer run took over: nothing is shown, recorded or delivered.
    if (!m_isTranscribing || !isCurrentRun(runID))
        return;
    if (deferDeliveryForClipboardRead(runID, delivery))
        return;
    // The views take the run after its paste: their redraw would hold the paste up.
    holdViewsUntilDelivered();
    const AppContext& context = delivery.context;
    m_runInspection.setLastContextSummary(context.contextSummary());
    m_runInspection.setLastContextScreenshotDataURL(context.screenshotDataURL);
    m_runInspection.setLastContextScreenshotStatus(RunRecord::screenshotStatus(context));
    m_runInspection.setLastContextAppName(context.appName.value_or(QString()));
    m_runInspection.setLastContextBundleIdentifier(context.bundleIdentifier.value_or(QString()));
    m_runInspection.setLastContextWindowTitle(context.windowTitle.value_or(QString()));
    m_runInspection.setLastContextSelectedText(context.selectedText.value_or(QString()));
    m_runInspection.setLastContextLLMPrompt(context.contextPrompt.value_or(QString()));

    const QString delivered = delivery.processing.finalTranscript.trimmed();
    const bool pressEnter = delivery.parsed.shouldPressEnterAfterPaste;
    // The wait before the paste (or the Return) starts first, so that the bookkeeping
    // below (the history write, the clipboard snapshot read from its owner, the views'
    // refresh) runs inside it rather than before it. Its order is kept all the same: the
    // wait's steps run on this thread, never from within this call (only the look-up of
    // the keys to send, which reads nothing below), so each of them comes after
    // everything below, the pasteboard write included.
    const auto pendingRestore = std::make_shared<std::optional<PendingClipboardRestore>>();
    // The run's row is stored once the delivery is over: storing it may wait for the
    // recording's copy to reach the disk, and the paste must not wait behind that. Its
    // contents are taken now, as the run ends.
    const QString processingStatus = delivery.processing.outcome.statusMessage(delivery.parsed, false);
    QPointer<AppState> self(this);
    const auto row = std::make_shared<std::optional<RunRecord::Inputs>>(pipelineHistoryInputs(
        delivery.parsed.transcript, delivered, delivery.processing.prompt,
        PostProcessingService::resolvedSystemPrompt(m_customSystemPrompt), context, processingStatus, delivery.intent,
        delivery.savedCopy ? std::optional<QString>(delivery.savedCopy->fileName) : std::nullopt));
    m_rowsAfterDelivery.push_back(row);
    const auto storeRun = [self, row] {
        if (self) {
            self->storeRowAfterDelivery(row);
        } else if (*row && (*row)->audioFileName) {
            AudioStorage::deleteAudioFile(*(*row)->audioFileName); // nobody is left to store its row
            row->reset();
        }
    };
    // The app's prompts stay back until the keys are sent (the run's own hold ends below).
    auto prompts = std::make_shared<PromptGate::Hold>(m_delivery.promptHold());
    if (!delivered.isEmpty()) {
        m_delivery.pasteAtCursorWhenShortcutReleased(
            [self, pendingRestore, pressEnter, storeRun, prompts](bool pasted) {
                if (!self) {
                    storeRun();
                    return;
                }
                self->endDeliveryHold();
                if (!pasted) {
                    // The text stays on the clipboard, and nothing goes to the window that took the focus.
                    if (*pendingRestore)
                        self->delivery().dropClipboardRestore(**pendingRestore);
                    prompts->end();
                    storeRun();
                    return;
                }
                if (!pressEnter) {
                    prompts->end();
                    self->delivery().restoreClipboardIfNeeded(*pendingRestore);
                    storeRun();
                    return;
                }
                self->delivery().pressEnterAfterPaste([self, pendingRestore, storeRun, prompts] {
                    prompts->end();
                    if (self)
                        self->delivery().restoreClipboardIfNeeded(*pendingRestore);
                    storeRun();
                });
            });
    } else if (pressEnter) {
        m_delivery.pressEnterWhenShortcutReleased([self, storeRun, prompts] {
            prompts->end();
            if (self)
                self->endDeliveryHold();
            storeRun();
        });
    }

    m_runInspection.setLastPostProcessingPrompt(delivery.processing.prompt);
    m_runInspection.setLastRawTranscript(delivery.parsed.transcript);
    m_runInspection.setLastPostProcessedTranscript(delivered);
    m_runInspection.setLastPostProcessingStatus(processingStatus);

    m_transcriptionTask.reset();
    m_transcribingAudioFileName.reset();
    setLastTranscript(delivered);
    m_transcribingRunID = 0;
    setIsTranscribing(false);
    endCriticalDictationActivity();
    m_runInspection.setDebugStatusMessage(QStringLiteral("Done"));

    const QString deliveredStatus =
        m_preserveClipboard ? QStringLiteral("Pasted at cursor!") : QStringLiteral("Copied to clipboard!");
    const bool showFailureIndicator =
        delivery.processing.outcome.kind() == TranscriptProcessingOutcome::Kind::postProcessingFailedFallback &&
        !delivered.isEmpty();

    if (delivered.isEmpty()) {
        setStatusText(pressEnter ? pressedEnterStatus : nothingToTranscribeStatus);
        m_timedOverlays.clearPendingOverlayDismissToken();
        if (!m_timedOverlays.showPostTranscriptionUpdateReminderIfNeeded())
            m_overlayManager->dismiss();
    } else {
        setStatusText(deliveredStatus);
        if (showFailureIndicator) {
            m_timedOverlays.scheduleOverlayDismissAfterFailureIndicator(2.5);
        } else {
            m_timedOverlays.clearPendingOverlayDismissToken();
            if (!m_timedOverlays.showPostTranscriptionUpdateReminderIfNeeded())
                m_overlayManager->dismiss();
        }
        *pendingRestore = m_delivery.writeTranscriptToPasteboard(delivered);
    }

    m_audioRecorder->cleanup();
    refreshAvailableMicrophonesIfNeeded();
    scheduleReadyStatusReset(3.0, QSet<QString>{deliveredStatus, nothingToTranscribeStatus, pressedEnterStatus});
    updateEscapeKeyCapture();
    m_delivery.endDelivery();
    if (delivered.isEmpty() && !pressEnter) {
        prompts->end();
        endDeliveryHold();
        storeRun();
    }
}

void AppState::finishFailedRun(quint64 runID, const QString& errorDescription, const AppContext& context,
                               const SessionIntent& intent, const std::optional<SavedAudioFile>& savedCopy)
{
    if (!m_isTranscribing || !isCurrentRun(runID))
        return;
    endDeliveryHold();
    m_delivery.endDelivery();
    m_transcriptionTask.reset();
    m_transcribingAudioFileName.reset();
    setErrorMessage(errorDescription);
    m_transcribingRunID = 0;
    setIsTranscribing(false);
    endCriticalDictationActivity();
    setStatusText(QStringLiteral("Error"));
    m_overlayManager->dismiss();

    const QString processingStatus = QStringLiteral("Error: ") + errorDescription;
    m_runInspection.setLastPostProcessedTranscript(QString());
    m_runInspection.setLastRawTranscript(QString());
    m_runInspection.setLastContextSummary(QString());
    m_runInspection.setLastPostProcessingStatus(processingStatus);
    m_runInspection.setLastPostProcessingPrompt(QString());
    m_runInspection.setLastContextScreenshotDataURL(context.screenshotDataURL);
    m_runInspection.setLastContextScreenshotStatus(RunRecord::screenshotStatus(context));

    // The copy stays with the record, so a retry can transcribe it again.
    recordPipelineHistoryEntry(
        QString(), QString(), QString(), PostProcessingService::resolvedSystemPrompt(m_customSystemPrompt), context,
        processingStatus, intent, savedCopy ? std::optional<QString>(savedCopy->fileName) : std::nullopt);

    m_audioRecorder->cleanup();
    refreshAvailableMicrophonesIfNeeded();
    updateEscapeKeyCapture();
}

void AppState::finishCancelledRun(quint64 runID)
{
    // The cancel operation did the rest. Only this run's own handle is dropped, and the
    // activity of a newer dictation is left alone.
    if (m_transcriptionTask && m_transcriptionTask->runID() == runID)
        m_transcriptionTask.reset();
    if (!m_isRecording && !m_isTranscribing)
        endCriticalDictationActivity();
}

// ----- Context

AppContext AppState::fallbackContextAtStop()
{
    // The frontmost application as the desktop reports it now (nothing of it while the
    // window may not be read: the snapshot is empty then). The title is the window's own:
    // a window without one gives none, not the application's name again.
    const SessionSeams* seams = m_platform.sessionSeams;
    const std::function<AppSelectionSnapshot()> read =
        seams && seams->selectionSnapshotProvider
            ? seams->selectionSnapshotProvider
            : std::function<AppSelectionSnapshot()>(
                  [this] { return m_contextService->collectFrontmostWindow(m_platform.windowContext); });
    const AppSelectionSnapshot frontmost = PrivacyPolicy(m_defaults).selectionSnapshot(read, false);
    AppContext context;
    context.appName = frontmost.appName;
    context.bundleIdentifier = frontmost.bundleIdentifier;
    context.windowTitle = frontmost.windowTitle;
    context.currentActivity = fallbackActivity;
    context.contextSystemPrompt = resolvedContextSystemPrompt();
    context.screenshotError = noContextScreenshotError;
    return context;
}

QString AppState::resolvedContextSystemPrompt() const
{
    const QString custom = m_customContextPrompt.trimmed();
    return custom.isEmpty() ? AppContextService::defaultContextPrompt() : custom;
}

// ----- Audio, services, vocabulary, record

QString AppState::resolvedTranscriptionBaseURL() const
{
    const QString own = m_transcriptionAPIURL.trimmed();
    return own.isEmpty() ? m_apiBaseURL : own;
}

QString AppState::resolvedTranscriptionAPIKey() const
{
    const QString own = m_transcriptionAPIKey.trimmed();
    return own.isEmpty() ? m_apiKey : own;
}

std::optional<QString> AppState::resolvedTranscriptionLanguage() const
{
    const QString code = PreferenceDefaults::normalizeTranscriptionLanguage(m_transcriptionLanguage);
    return code.isEmpty() ? std::nullopt : std::optional<QString>(code);
}

CloudResult<std::unique_ptr<TranscriptionService>> AppState::makeTranscriptionService() const
{
    // Without a cloud client (a state built without the app's start-up) a run fails
    // with a message instead of taking the process down.
    if ((!m_cloudAPI && !CloudAPI::hasShared()) || (!m_cloudSession && !CloudSession::hasShared()))
        return TranscriptionError::transcriptionFailed(QStringLiteral("The cloud service is not set up."));
    return TranscriptionService::create(resolvedTranscriptionAPIKey(), resolvedTranscriptionBaseURL(),
                                        m_transcriptionModel, resolvedTranscriptionLanguage(),
                                        TranscriptionService::Dependencies{m_cloudAPI, m_cloudSession});
}

void AppState::applyVocabularySuggestions(const QList<SuggestedTerm>& suggestions)
{
    // The suggested terms are words of the dictation, kept with their time.
    if (!PrivacyPolicy(m_defaults).keepsDictations())
        return;
    const std::optional<QList<VocabularySuggestion>> merged = VocabularyMerge::merge(
        m_vocabularySuggestions, suggestions, m_vocabularyDismissed, QDateTime::currentDateTimeUtc());
    if (merged)
        setVocabularySuggestions(*merged);
}

void AppState::recordPipelineHistoryEntry(const QString& rawTranscript, const QString& postProcessedTranscript,
                                          const QString& postProcessingPrompt, const QString& systemPrompt,
                                          const AppContext& context, const QString& processingStatus,
                                          const SessionIntent& intent, const std::optional<QString>& audioFileName)
{
    storePipelineHistoryEntry(pipelineHistoryInputs(rawTranscript, postProcessedTranscript, postProcessingPrompt,
                                                    systemPrompt, context, processingStatus, intent, audioFileName));
}

RunRecord::Inputs AppState::pipelineHistoryInputs(const QString& rawTranscript, const QString& postProcessedTranscript,
                                                  const QString& postProcessingPrompt, const QString& systemPrompt,
                                                  const AppContext& context, const QString& processingStatus,
                                                  const SessionIntent& intent,
                                                  const std::optional<QString>& audioFileName) const
{
    RunRecord::Inputs inputs;
    inputs.rawTranscript = rawTranscript;
    inputs.postProcessedTranscript = postProcessedTranscript;
    inputs.postProcessingPrompt = postProcessingPrompt;
    inputs.systemPrompt = systemPrompt;
    inputs.context = context;
    inputs.processingStatus = processingStatus;
    inputs.intent = intent;
    inputs.audioFileName = audioFileName;
    inputs.debugStatus = m_runInspection.debugStatusMessage();
    inputs.customVocabulary = m_customVocabulary;
    inputs.timestamp = QDateTime::currentDateTimeUtc();
    return inputs;
}

void AppState::storePipelineHistoryEntry(const RunRecord::Inputs& inputs)
{
    const std::optional<QString>& audioFileName = inputs.audioFileName;
    // The copy lives as long as its record: a run that is not stored leaves no audio behind.
    const auto dropCopy = [&audioFileName] {
        if (audioFileName)
            AudioStorage::deleteAudioFile(*audioFileName);
    };
    if (!PrivacyPolicy(m_defaults).keepsDictations() || !m_pipelineHistoryStore->isStoreLoaded()) {
        dropCopy();
        return;
    }
    // A row naming a copy a power cut could leave empty: the copy reaches the disk first.
    // Its flush has had the whole transcription's time; the wait is for a slow disk.
    if (audioFileName && !AudioStorage::waitUntilOnDisk(*audioFileName, audioFlushWaitMs))
        qCWarning(lcRecording, "the recording's copy is not on the disk yet; its run is stored all the same");
    const Result<QStringList> removed =
        m_pipelineHistoryStore->append(RunRecord::makeItem(inputs), maxPipelineHistoryCount);
    if (!removed.ok()) {
        dropCopy();
        // The run was delivered all the same; only the history lacks it.
        qCWarning(lcApp, "Run history: the run was not stored: %s", qPrintable(removed.error()));
        // SQLite's SQLITE_FULL: said as the other full-disk messages are.
        if (removed.error().contains(QLatin1String("database or disk is full")))
            setErrorMessage(QStringLiteral("Не удаётся сохранить запуск в истории: на диске нет места"));
        else
            setErrorMessage(QStringLiteral("Unable to save run history entry: ") + removed.error());
        return;
    }
    for (const QString& name : removed.value())
        AudioStorage::deleteAudioFile(name);
    setPipelineHistory(m_pipelineHistoryStore->loadAllHistory());
}

void AppState::storeRowAfterDelivery(const RowAfterDelivery& row)
{
    std::erase(m_rowsAfterDelivery, row);
    if (!*row)
        return; // stored already (by the quit)
    const RunRecord::Inputs inputs = std::move(**row);
    row->reset();
    storePipelineHistoryEntry(inputs);
}

void AppState::removeRecordingsWithoutRun()
{
    if (m_pipelineHistoryStore->backing() != PipelineHistoryStore::Backing::file)
        return;
    const Result<QStringList> named = m_pipelineHistoryStore->audioFileNames();
    if (!named.ok())
        return; // rows that cannot be read might name any of them
    AudioStorage::removeRecordingsNotIn(QSet<QString>(named.value().cbegin(), named.value().cend()));
}

void AppState::removeRecordingsOfUnsavedHistory()
{
    if (m_pipelineHistoryStore->backing() != PipelineHistoryStore::Backing::memory)
        return;
    const Result<QStringList> named = m_pipelineHistoryStore->audioFileNames();
    if (!named.ok())
        return;
    for (const QString& name : named.value())
        AudioStorage::deleteAudioFile(name);
}

// ----- Processing

void AppState::processTranscript(const QString& transcript, const SessionIntent& intent, const AppContext& context,
                                 std::shared_ptr<const PostProcessingService> postProcessingService,
                                 const QString& customVocabulary, const QString& customSystemPrompt,
                                 const QString& outputLanguage,
                                 std::function<void(TranscriptProcessingResult)> completion,
                                 std::shared_ptr<const CancellationToken> cancellation)
{
    auto finishLater = [this, completion](TranscriptProcessingResult result) {
        postToOwner(this, [completion, result = std::move(result)] { completion(result); });
    };

    const QString trimmed = transcript.trimmed();
    if (trimmed.isEmpty()) {
        finishLater({QString(), TranscriptProcessingOutcome::skippedEmptyRawTranscript(), QString()});
        return;
    }

    if (intent.isCommandMode()) {
        const CommandInvocation invocation = *intent.invocation();
        const QString selectedText = intent.selectedText();
        if (postProcessingService->asksProvider())
            endDeliveryHold(); // the views need not wait for the provider
        runOffMainThread<PostProcessingOutcome>(
            this, postProcessingService->asksProvider(),
            [postProcessingService, cancellation, selectedText, transcript, context, customVocabulary, outputLanguage] {
                return postProcessingService->commandTransform(selectedText, transcript, context, customVocabulary,
                                                               outputLanguage, cancellation.get());
            },
            [completion, invocation, selectedText](PostProcessingOutcome outcome) {
                if (outcome.ok()) {
                    completion({outcome.value().transcript,
                                TranscriptProcessingOutcome::commandModeSucceeded(invocation), outcome.value().prompt});
                    return;
                }
                qCCritical(lcRecording, "Edit mode failed: %s", qPrintable(outcome.failure().logDescription()));
                completion(
                    {selectedText, TranscriptProcessingOutcome::commandModeFailedFallback(invocation), QString()});
            });
        return;
    }

    if (const std::optional<VoiceMacro> macro = findMatchingMacro(trimmed)) {
        qCInfo(lcRecording, "Voice macro triggered: %s", qPrintable(macro->command));
        finishLater({macro->payload, TranscriptProcessingOutcome::voiceMacro(macro->command), QString()});
        return;
    }

    const DictationSurface surface = DictationSurfaces::detect(context.bundleIdentifier, context.appName);
    const QString styleModifier = StylePresets::promptModifier(stylePreset(surface));
    QPointer<AppState> self(this);
    if (postProcessingService->asksProvider())
        endDeliveryHold(); // the views need not wait for the provider
    runOffMainThread<PostProcessingOutcome>(
        this, postProcessingService->asksProvider(),
        [postProcessingService, cancellation, trimmed, context, customVocabulary, customSystemPrompt, outputLanguage,
         styleModifier] {
            return postProcessingService->postProcess(trimmed, context, customVocabulary, customSystemPrompt,
                                                      outputLanguage, styleModifier, cancellation.get());
        },
        [self, completion, trimmed, surface](PostProcessingOutcome outcome) {
            if (!self)
                return;
            if (outcome.ok()) {
                if (self->m_styleLearningEnabled && PrivacyPolicy(self->m_defaults).keepsDictations())
                    StyleLearningService::shared().recordDictation(trimmed, outcome.value().transcript, surface);
                completion({outcome.value().transcript, TranscriptProcessingOutcome::postProcessingSucceeded(),
                            outcome.value().prompt});
                return;
            }
            qCCritical(lcRecording, "Post-processing failed: %s", qPrintable(outcome.failure().logDescription()));
            completion({trimmed, TranscriptProcessingOutcome::postProcessingFailedFallback(), QString()});
        });
}

// ----- History maintenance and retry

void AppState::clearPipelineHistory()
{
    const Result<QStringList> removed = m_pipelineHistoryStore->clearAll();
    if (!removed.ok()) {
        setErrorMessage(QStringLiteral("Unable to clear run history: ") + removed.error());
        return;
    }
    for (const QString& name : removed.value())
        AudioStorage::deleteAudioFile(name);
    setPipelineHistory({});
}

void AppState::deleteHistoryEntry(const QUuid& id)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_pipelineHistory.size(); ++i) {
        if (m_pipelineHistory[i].id() == id) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    const Result<std::optional<QString>> removed = m_pipelineHistoryStore->deleteItem(id);
    if (!removed.ok()) {
        setErrorMessage(QStringLiteral("Unable to delete run history entry: ") + removed.error());
        return;
    }
    if (removed.value())
        AudioStorage::deleteAudioFile(*removed.value());
    QList<PipelineHistoryItem> history = m_pipelineHistory;
    history.removeAt(index);
    setPipelineHistory(history);
}

void AppState::retryTranscription(const PipelineHistoryItem& item)
{
    if (!item.audioFileName())
        return;
    const QUuid id = item.id();
    if (m_retryingItemIDs.contains(id))
        return;
    QSet<QUuid> retrying = m_retryingItemIDs;
    retrying.insert(id);
    setRetryingItemIDs(retrying);

    // A stored name that is not a plain file name could point outside the audio folder.
    const QString fileName = *item.audioFileName();
    const QString path = AudioStorage::audioStorageDirectory() + QLatin1Char('/') + fileName;
    if (!AudioStorage::isPlainFileName(fileName) || !QFile::exists(path)) {
        retrying.remove(id);
        setRetryingItemIDs(retrying);
        setErrorMessage(QStringLiteral("Аудио file not found for retry."));
        return;
    }

    AppContext context;
    context.currentActivity = item.contextSummary();
    context.contextSystemPrompt = item.contextSystemPrompt();
    context.contextPrompt = item.contextPrompt();
    context.screenshotDataURL = item.contextScreenshotDataURL();
    if (item.contextScreenshotDataURL())
        context.screenshotMimeType = QStringLiteral("image/jpeg");

    const auto service = std::make_shared<const PostProcessingService>(m_apiKey, m_apiBaseURL, m_postProcessingModel,
                                                                       m_postProcessingFallbackModel);
    const QString vocabulary = m_customVocabulary;
    const QString systemPrompt = m_customSystemPrompt;

    CloudResult<std::unique_ptr<TranscriptionService>> made = makeTranscriptionService();
    if (!made.ok()) {
        const QString error = made.failure().localizedDescription();
        postToOwner(this, [this, item, error] { applyFailedRetry(item, error); });
        return;
    }
    // Deleted later, so the service can be let go inside its own completion.
    std::shared_ptr<TranscriptionService> transcription(made.value().release(),
                                                        [](TranscriptionService* s) { s->deleteLater(); });
    m_retryServices.insert(id, transcription);
    transcription->transcribe(
        path, QString(), std::nullopt, QString(), QString(),
        [this, item, context, service, vocabulary, systemPrompt](CloudResult<QString> result) {
            if (!result.ok()) {
                applyFailedRetry(item, result.failure().localizedDescription());
                return;
            }
            const TranscriptCommandParsingResult parsed =
                TranscriptCommands::parseTranscriptCommands(result.value(), m_isPressEnterVoiceCommandEnabled);
            const SessionIntent intent = SessionIntent::fromPersisted(item.intent(), item.selectedText());
            processTranscript(parsed.transcript, intent, context, service, vocabulary, systemPrompt, m_outputLanguage,
                              [this, item, parsed](TranscriptProcessingResult processed) {
                                  applyRetryResult(item, parsed, processed);
                              });
        });
}

void AppState::applyFailedRetry(const PipelineHistoryItem& item, const QString& errorDescription)
{
    PipelineHistoryItem::Fields fields = item.fields();
    fields.postProcessingStatus = QStringLiteral("Error: ") + errorDescription;
    fields.debugStatus = QStringLiteral("Retry failed");
    // A failure record that cannot be saved is not worth a second error.
    if (m_pipelineHistoryStore->update(PipelineHistoryItem(fields)).ok())
        setPipelineHistory(m_pipelineHistoryStore->loadAllHistory());
    m_retryServices.remove(item.id());
    QSet<QUuid> retrying = m_retryingItemIDs;
    retrying.remove(item.id());
    setRetryingItemIDs(retrying);
}

void AppState::applyRetryResult(const PipelineHistoryItem& item, const TranscriptCommandParsingResult& parsed,
                                const TranscriptProcessingResult& processed)
{
    PipelineHistoryItem::Fields fields = item.fields();
    fields.rawTranscript = parsed.transcript;
    fields.postProcessedTranscript = processed.finalTranscript.trimmed();
    fields.postProcessingPrompt = processed.prompt;
    fields.postProcessingStatus = processed.outcome.statusMessage(parsed, true);
    fields.debugStatus = QStringLiteral("Retried");
    const Status saved = m_pipelineHistoryStore->update(PipelineHistoryItem(fields));
    if (!saved.ok())
        setErrorMessage(QStringLiteral("Failed to save retry result: ") + saved.error());
    else
        setPipelineHistory(m_pipelineHistoryStore->loadAllHistory());
    m_retryServices.remove(item.id());
    QSet<QUuid> retrying = m_retryingItemIDs;
    retrying.remove(item.id());
    setRetryingItemIDs(retrying);
}

void AppState::recordFailedRecording(const QString& recordingPath, const QString& errorDescription)
{
    if (!PrivacyPolicy(m_defaults).keepsDictations())
        return;
    const std::optional<SavedAudioFile> savedCopy = AudioStorage::saveAudioFile(recordingPath);
    if (!savedCopy)
        return; // the copy failed and was logged: there is nothing to retry
    const AppContext context = m_capturedContext ? *m_capturedContext : fallbackContextAtStop();
    recordPipelineHistoryEntry(
        QString(), QString(), QString(), PostProcessingService::resolvedSystemPrompt(m_customSystemPrompt), context,
        QStringLiteral("Error: ") + errorDescription, m_currentSessionIntent, savedCopy->fileName);
}
