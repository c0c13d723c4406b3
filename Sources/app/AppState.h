#pragma once

// AppState is declared once, here, and defined area by area. The class reads one area at a
// time; each block below holds that area's public members, signals and private members
// (the includes each area needs are grouped the same way, just below):
//
//   1. Transcription pipeline          processing/AppStatePipeline.cpp
//   2. Construction and runtime state  app/AppState.cpp, history/RunInspection.cpp,
//                                      settings/LaunchAtLogin.cpp
//   3. Preferences                     settings/AppStatePreferences.cpp
//   4. Owned services and devices      app/AppState.cpp
//   5. Result delivery                 session/ResultDelivery.cpp, session/AppStateClipboardWait.cpp
//   6. Edit-mode intent                session/AppStateEditModeIntent.cpp
//   7. Session control                 session/AppStateSession.cpp, session/AppStateRecording.cpp,
//                                      session/TimedOverlays.cpp
//   8. Permission requests and polling session/PermissionRequests.cpp
//   9. Shortcut preferences and        shortcuts/ShortcutPreferences.cpp, shortcuts/ShortcutMonitoring.cpp,
//      monitoring                      session/AppStateShortcuts.cpp
//
// The blocks' order is also the order the data members are built in (and destroyed in
// reverse): the pipeline's run objects come first, so they outlive every service and
// timer they may still call on; the platform bundle comes before everything that reads
// it in its initialiser; the recorder start worker comes after the recorder, so it is
// gone (and waited for) first; the hotkey manager comes before what watches it. Moving a
// data member to another block changes that order: check who needs whom first.
//
// State only one area reads lives in a struct of that area (SessionRunState), held as one
// member. An area with state and logic of its own is an object the state holds and hands
// out (ResultDelivery, TimedOverlays, PermissionRequests, ShortcutPreferences,
// ShortcutMonitoring, RunInspection); its members and their documentation are there. An
// area's stateless helpers live in its own files (PreferenceDefaults, StoredShortcuts,
// TranscriptCommands, RecordingStartError), not here.

// 1. Transcription pipeline
#include "cloud/CloudResult.h"
#include "cloud/SuggestedTerm.h"
#include "context/AppContext.h"
#include "processing/AudioStorage.h"
#include "processing/RecordingHandOff.h"
#include "processing/RunRecord.h"
#include "processing/TranscriptCommandParsingResult.h"
#include "processing/TranscriptProcessingOutcome.h"
#include "processing/TranscriptionRun.h"
#include "session/SessionIntent.h"
#include "ui/ViewRefreshGate.h"
class CancellationToken;
class CloudAPI;
class CloudSession;
class ContextCaptureTask;
class PostProcessingService;
class RealtimeTranscriptionStream;
class TranscriptionService;

// 2. Construction and runtime state
#include "history/PipelineHistoryItem.h"
#include "history/RunInspection.h"
#include "platform/AppName.h"
#include "platform/Platform.h"
#include "settings/AppSettingsStorage.h"
#include "settings/LaunchAtLogin.h"
class UserDefaults;

// 3. Preferences
#include "context/AppContextService.h"
#include "context/ContextPreferences.h"
#include "context/VocabularySuggestion.h"
#include "processing/DictationSurface.h"
#include "processing/StoredVoiceMacros.h"
#include "processing/StylePreset.h"
#include "processing/VoiceMacro.h"
#include "settings/PreferenceDefaults.h"
#include "shortcuts/CommandModeStyle.h"

// 4. Owned services and devices
#include "audio/AudioDevice.h"
class AudioRecorder;
class PipelineHistoryStore;
class RecordingOverlayManager;
class SaveFailureNotice;

// 5. Result delivery, 6. edit-mode intent
#include "context/AppSelectionSnapshot.h"
#include "session/ResultDelivery.h"
#include "shortcuts/RecordingTriggerMode.h"
class Scheduler;

// 7. Session control
#include "audio/AudioRecorderError.h"
#include "platform/SessionSeams.h"
#include "session/SessionRunState.h"
#include "session/TimedOverlays.h"
class ContextCollector;
class QThreadPool;

// 8. Permission requests and polling
#include "session/PermissionRequests.h"

// 9. Shortcut preferences and monitoring
#include "app/OwnWindowKeyboard.h"
#include "shortcuts/DictationShortcutSessionController.h"
#include "shortcuts/ShortcutMonitoring.h"
#include "shortcuts/ShortcutPreferences.h"
class DesktopKeybindings;

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The application's one central state object: the runtime state that views and services
// share, every persisted preference (the shortcut ones in ShortcutPreferences), and the
// services it owns. Main thread only.
//
// Every property has a getter, a setter setX(v) and a change signal xChanged(v). An
// assignment announces itself first (objectWillChange(), for views that redraw on any
// change), then emits xChanged with the new value while the getter still returns the
// old one, then stores the value and runs the property's change handler. There is no
// equality filter: assigning the current value notifies (and, for a preference, writes)
// all the same. Values given during construction run no change handler.
//
// Persisted preferences write their store on every assignment; the write-backs and load
// rules are in settings/AppStatePreferences.cpp.
class AppState : public QObject {
    Q_OBJECT

    // ===== 1. Transcription pipeline (processing/AppStatePipeline.cpp)
    //
    // The steps live in processing/ (TranscriptionRun, RawTranscriptResolution,
    // VocabularyMerge, RunRecord, TranscriptProcessing); these members are the state's side
    // of them.
public:
    // What a stopped recording hands to the transcript pipeline.
    using RecordingHandOff = ::RecordingHandOff;

    static constexpr int maxPipelineHistoryCount = 20;

    // Transcription address and key: their own preference when not blank, else the
    // provider's; the language: an offered code, none for automatic detection.
    QString resolvedTranscriptionBaseURL() const;
    QString resolvedTranscriptionAPIKey() const;
    std::optional<QString> resolvedTranscriptionLanguage() const;
    // A new service for one run; fails with the service's message for an unusable address.
    CloudResult<std::unique_ptr<TranscriptionService>> makeTranscriptionService() const;
    // The cloud's suggested terms merged into vocabularySuggestions.
    void applyVocabularySuggestions(const QList<SuggestedTerm>& suggestions);
    // Appends the run to the history (keeping the newest maxPipelineHistoryCount, whose
    // dropped recordings are deleted) and reloads pipelineHistory; a store failure only
    // sets errorMessage. A run that is not stored (privacy mode, a refused write, no
    // store) takes its recording with it.
    void recordPipelineHistoryEntry(const QString& rawTranscript, const QString& postProcessedTranscript,
                                    const QString& postProcessingPrompt, const QString& systemPrompt,
                                    const AppContext& context, const QString& processingStatus,
                                    const SessionIntent& intent, const std::optional<QString>& audioFileName);
    // The two halves of that: the row as the run ends, and its store (which may wait a
    // bounded time for the recording's copy to reach the disk), run later for a delivered
    // run so that its paste does not wait.
    RunRecord::Inputs pipelineHistoryInputs(const QString& rawTranscript, const QString& postProcessedTranscript,
                                            const QString& postProcessingPrompt, const QString& systemPrompt,
                                            const AppContext& context, const QString& processingStatus,
                                            const SessionIntent& intent,
                                            const std::optional<QString>& audioFileName) const;
    void storePipelineHistoryEntry(const RunRecord::Inputs& inputs);
    // The rows of delivered runs whose paste is still on its way; a quit stores them at once.
    using RowAfterDelivery = std::shared_ptr<std::optional<RunRecord::Inputs>>;
    std::vector<RowAfterDelivery> m_rowsAfterDelivery;
    void storeRowAfterDelivery(const RowAfterDelivery& row);
    // Decides the delivered text: nothing for blank text, the edit-mode transform for a
    // command, a voice macro's payload, else the clean-up. Never fails; the completion runs
    // later on the main thread.
    void processTranscript(const QString& transcript, const SessionIntent& intent, const AppContext& context,
                           std::shared_ptr<const PostProcessingService> postProcessingService,
                           const QString& customVocabulary, const QString& customSystemPrompt,
                           const QString& outputLanguage, std::function<void(TranscriptProcessingResult)> completion,
                           std::shared_ptr<const CancellationToken> cancellation = nullptr);
    // The recordings of the audio folder that no stored run names go: at start, with the
    // database file (whose rows say which are named); at tear-down, those of a history
    // kept only in memory, which ends with the process.
    void removeRecordingsWithoutRun();
    void removeRecordingsOfUnsavedHistory();
    // The context of a run that has none: the frontmost application as it is now.
    AppContext fallbackContextAtStop();
    QString resolvedContextSystemPrompt() const;
    // History maintenance, and one more pass of a stored recording (never delivered).
    void clearPipelineHistory();
    void deleteHistoryEntry(const QUuid& id);
    void retryTranscription(const PipelineHistoryItem& item);
    // Views hold their redraws on this gate; it is held from the moment a run's answer is
    // in until its paste chord (or Return) is sent, so no redraw comes in between.
    ViewRefreshGate& viewRefreshGate() { return m_viewRefreshGate; }
    bool holdsViewsForDelivery() const { return m_deliveryHold.isActive(); }

private:
    void holdViewsUntilDelivered();
    void endDeliveryHold();
    TranscriptionPipelineHost& pipelineHost();
    void startTranscriptionRun(const RecordingHandOff& handOff);
    // A recording that failed after audio was captured: a failed run with a copy of it.
    void recordFailedRecording(const QString& recordingPath, const QString& errorDescription);
    void finishDeliveredRun(quint64 runID, const TranscriptionPipelineHost::Delivery& delivery);
    void finishFailedRun(quint64 runID, const QString& errorDescription, const AppContext& context,
                         const SessionIntent& intent, const std::optional<SavedAudioFile>& savedCopy);
    void finishCancelledRun(quint64 runID);
    void applyFailedRetry(const PipelineHistoryItem& item, const QString& errorDescription);
    void applyRetryResult(const PipelineHistoryItem& item, const TranscriptCommandParsingResult& parsed,
                          const TranscriptProcessingResult& processed);

    ViewRefreshGate m_viewRefreshGate;
    ViewRefreshGate::Hold m_deliveryHold;
    quint64 m_deliveryHoldGeneration = 0;
    std::shared_ptr<TranscriptionPipelineHost> m_pipelineHost;
    std::shared_ptr<TranscriptionRun> m_transcriptionTask;
    std::shared_ptr<ContextCaptureTask> m_contextCaptureTask;
    std::shared_ptr<RealtimeTranscriptionStream> m_realtimeService;
    QHash<QUuid, std::shared_ptr<TranscriptionService>> m_retryServices;
    // Null: the process-wide cloud client and session.
    CloudAPI* m_cloudAPI = nullptr;
    CloudSession* m_cloudSession = nullptr;

    // ===== 2. Construction and runtime state (app/AppState.cpp)

    Q_PROPERTY(QString mainWindowTab READ mainWindowTab WRITE setMainWindowTab NOTIFY mainWindowTabChanged)
    Q_PROPERTY(bool showSettingsSheet READ showSettingsSheet WRITE setShowSettingsSheet NOTIFY showSettingsSheetChanged)
    Q_PROPERTY(bool isRecording READ isRecording WRITE setIsRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing WRITE setIsTranscribing NOTIFY isTranscribingChanged)
    Q_PROPERTY(QString lastTranscript READ lastTranscript WRITE setLastTranscript NOTIFY lastTranscriptChanged)
    Q_PROPERTY(QString statusText READ statusText WRITE setStatusText NOTIFY statusTextChanged)

public:
    // Builds the state in two phases: first every member takes its initial value (which
    // creates the owned services), then the preferences are loaded in a fixed order and
    // the services are wired. Nothing is written back (except repaired shortcut records),
    // no login item is touched, no monitoring, polling or timer is started. Never fails.
    // The platform services must outlive the object.
    explicit AppState(const Platform& platform, QObject* parent = nullptr);
    // Removes the device observers and the recording-state flag file.
    ~AppState() override;
    // For a process that ends without a quit or this object's tear-down (the X server
    // went away): the recording under way stops and the flag file is gone on return.
    void endWithoutQuit();
    // The sound server's record streams, for a recorder of its own (the setup's test).
    class AudioCapture* audioCapture() const { return m_platform.audioCapture; }
    // At quit (and when the X server goes away): what the user said is not lost with the
    // process. A recording under way with audio becomes a failed run that can be retried,
    // and a finished run still waiting behind a clipboard read has its row stored.
    void keepRunsUnderWayBeforeQuit();

    const QString& mainWindowTab() const { return m_mainWindowTab; }
    void setMainWindowTab(const QString& value);
    bool showSettingsSheet() const { return m_showSettingsSheet; }
    void setShowSettingsSheet(bool value);
    // Changing it creates (true) or removes (false) the recording-state flag file.
    bool isRecording() const { return m_isRecording; }
    void setIsRecording(bool value);
    bool isTranscribing() const { return m_isTranscribing; }
    void setIsTranscribing(bool value);
    const QSet<QUuid>& retryingItemIDs() const { return m_retryingItemIDs; }
    void setRetryingItemIDs(const QSet<QUuid>& value);
    const QString& lastTranscript() const { return m_lastTranscript; }
    void setLastTranscript(const QString& value);
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString>& value);
    const QString& statusText() const { return m_statusText; }
    void setStatusText(const QString& value);
    const std::optional<SettingsTab>& selectedSettingsTab() const { return m_selectedSettingsTab; }
    void setSelectedSettingsTab(const std::optional<SettingsTab>& value);
    const QList<PipelineHistoryItem>& pipelineHistory() const { return m_pipelineHistory; }
    void setPipelineHistory(const QList<PipelineHistoryItem>& value);
    // The latest run's step, context, prompt and transcripts, for the run inspector.
    RunInspection& runInspection() { return m_runInspection; }
    const RunInspection& runInspection() const { return m_runInspection; }
    // Whether the app starts at login.
    LaunchAtLogin& loginItem() { return m_loginItem; }
    const LaunchAtLogin& loginItem() const { return m_loginItem; }

Q_SIGNALS:
    // Emitted before any property changes, for views that redraw on every change.
    void objectWillChange();

    void mainWindowTabChanged(const QString& value);
    void showSettingsSheetChanged(bool value);
    void isRecordingChanged(bool value);
    void isTranscribingChanged(bool value);
    void retryingItemIDsChanged(const QSet<QUuid>& value);
    void lastTranscriptChanged(const QString& value);
    void errorMessageChanged(const std::optional<QString>& value);
    void statusTextChanged(const QString& value);
    void selectedSettingsTabChanged(const std::optional<SettingsTab>& value);
    void pipelineHistoryChanged(const QList<PipelineHistoryItem>& value);

private:
    // Announce, hand the new value to the change signal, then store it.
    template <typename T, typename Arg> void publish(T& storage, const T& value, void (AppState::*changed)(Arg))
    {
        Q_EMIT objectWillChange();
        Q_EMIT(this->*changed)(value);
        storage = value;
    }

    // Platform services (not owned).
    Platform m_platform;
    UserDefaults& m_defaults;
    AppSettingsStorage m_settingsStorage;

    QString m_mainWindowTab = QStringLiteral("home");
    bool m_showSettingsSheet = false;
    bool m_isRecording = false;
    bool m_isTranscribing = false;
    QSet<QUuid> m_retryingItemIDs;
    QString m_lastTranscript;
    std::optional<QString> m_errorMessage;
    QString m_statusText = QStringLiteral("Ready");
    std::optional<SettingsTab> m_selectedSettingsTab = SettingsTab::general;
    QList<PipelineHistoryItem> m_pipelineHistory;
    // Their assignments announce themselves as the state's own do.
    RunInspection m_runInspection{[this] { Q_EMIT objectWillChange(); }};
    LaunchAtLogin m_loginItem{m_platform.loginItems, [this] { Q_EMIT objectWillChange(); }};

    // ===== 3. Preferences (settings/AppStatePreferences.cpp)
    //
    // One property per row of the preference table.

    Q_PROPERTY(bool hasCompletedSetup READ hasCompletedSetup WRITE setHasCompletedSetup NOTIFY hasCompletedSetupChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(QString apiBaseURL READ apiBaseURL WRITE setApiBaseURL NOTIFY apiBaseURLChanged)
    Q_PROPERTY(QString transcriptionAPIURL READ transcriptionAPIURL WRITE setTranscriptionAPIURL NOTIFY
                   transcriptionAPIURLChanged)
    Q_PROPERTY(QString transcriptionAPIKey READ transcriptionAPIKey WRITE setTranscriptionAPIKey NOTIFY
                   transcriptionAPIKeyChanged)
    Q_PROPERTY(
        QString transcriptionModel READ transcriptionModel WRITE setTranscriptionModel NOTIFY transcriptionModelChanged)
    Q_PROPERTY(QString postProcessingModel READ postProcessingModel WRITE setPostProcessingModel NOTIFY
                   postProcessingModelChanged)
    Q_PROPERTY(QString postProcessingFallbackModel READ postProcessingFallbackModel WRITE setPostProcessingFallbackModel
                   NOTIFY postProcessingFallbackModelChanged)
    Q_PROPERTY(QString contextModel READ contextModel WRITE setContextModel NOTIFY contextModelChanged)
    Q_PROPERTY(QString transcriptionLanguage READ transcriptionLanguage WRITE setTranscriptionLanguage NOTIFY
                   transcriptionLanguageChanged)
    Q_PROPERTY(QString outputLanguage READ outputLanguage WRITE setOutputLanguage NOTIFY outputLanguageChanged)
    Q_PROPERTY(
        QString customSystemPrompt READ customSystemPrompt WRITE setCustomSystemPrompt NOTIFY customSystemPromptChanged)
    Q_PROPERTY(QString customContextPrompt READ customContextPrompt WRITE setCustomContextPrompt NOTIFY
                   customContextPromptChanged)
    Q_PROPERTY(QString customSystemPromptLastModified READ customSystemPromptLastModified WRITE
                   setCustomSystemPromptLastModified NOTIFY customSystemPromptLastModifiedChanged)
    Q_PROPERTY(QString customContextPromptLastModified READ customContextPromptLastModified WRITE
                   setCustomContextPromptLastModified NOTIFY customContextPromptLastModifiedChanged)
    Q_PROPERTY(int contextScreenshotMaxDimension READ contextScreenshotMaxDimension WRITE
                   setContextScreenshotMaxDimension NOTIFY contextScreenshotMaxDimensionChanged)
    Q_PROPERTY(bool isCommandModeEnabled READ isCommandModeEnabled WRITE setIsCommandModeEnabled NOTIFY
                   isCommandModeEnabledChanged)
    Q_PROPERTY(CommandModeStyle commandModeStyle READ commandModeStyle WRITE setCommandModeStyle NOTIFY
                   commandModeStyleChanged)
    Q_PROPERTY(CommandModeManualModifier commandModeManualModifier READ commandModeManualModifier WRITE
                   setCommandModeManualModifier NOTIFY commandModeManualModifierChanged)
    Q_PROPERTY(
        double shortcutStartDelay READ shortcutStartDelay WRITE setShortcutStartDelay NOTIFY shortcutStartDelayChanged)
    Q_PROPERTY(bool preserveClipboard READ preserveClipboard WRITE setPreserveClipboard NOTIFY preserveClipboardChanged)
    Q_PROPERTY(bool isPressEnterVoiceCommandEnabled READ isPressEnterVoiceCommandEnabled WRITE
                   setIsPressEnterVoiceCommandEnabled NOTIFY isPressEnterVoiceCommandEnabledChanged)
    Q_PROPERTY(float soundVolume READ soundVolume WRITE setSoundVolume NOTIFY soundVolumeChanged)
    Q_PROPERTY(
        bool alertSoundsEnabled READ alertSoundsEnabled WRITE setAlertSoundsEnabled NOTIFY alertSoundsEnabledChanged)
    Q_PROPERTY(bool realtimeStreamingEnabled READ realtimeStreamingEnabled WRITE setRealtimeStreamingEnabled NOTIFY
                   realtimeStreamingEnabledChanged)
    Q_PROPERTY(QString realtimeStreamingModel READ realtimeStreamingModel WRITE setRealtimeStreamingModel NOTIFY
                   realtimeStreamingModelChanged)
    Q_PROPERTY(bool dictationAudioInterruptionEnabled READ dictationAudioInterruptionEnabled WRITE
                   setDictationAudioInterruptionEnabled NOTIFY dictationAudioInterruptionEnabledChanged)
    Q_PROPERTY(QString scratchpadText READ scratchpadText WRITE setScratchpadText NOTIFY scratchpadTextChanged)
    Q_PROPERTY(bool styleLearningEnabled READ styleLearningEnabled WRITE setStyleLearningEnabled NOTIFY
                   styleLearningEnabledChanged)
    Q_PROPERTY(QString customVocabulary READ customVocabulary WRITE setCustomVocabulary NOTIFY customVocabularyChanged)
    Q_PROPERTY(QList<VoiceMacro> voiceMacros READ voiceMacros WRITE setVoiceMacros NOTIFY voiceMacrosChanged)
    Q_PROPERTY(QList<VocabularySuggestion> vocabularySuggestions READ vocabularySuggestions WRITE
                   setVocabularySuggestions NOTIFY vocabularySuggestionsChanged)
    Q_PROPERTY(QSet<QString> vocabularyDismissed READ vocabularyDismissed WRITE setVocabularyDismissed NOTIFY
                   vocabularyDismissedChanged)
    Q_PROPERTY(QMap<QString, QString> stylePresetPerSurface READ stylePresetPerSurface WRITE setStylePresetPerSurface
                   NOTIFY stylePresetPerSurfaceChanged)

public:
    // ----- Provider, models, languages, prompts

    bool hasCompletedSetup() const { return m_hasCompletedSetup; }
    void setHasCompletedSetup(bool value);
    // The provider key; the stored copy is trimmed, the property keeps what was assigned.
    // `stored` learns later whether the key store kept it.
    const QString& apiKey() const { return m_apiKey; }
    void setApiKey(const QString& value, SecretStore::Completion stored = {});
    // An address equal to the default (or blank) is not stored, so the default is followed.
    const QString& apiBaseURL() const { return m_apiBaseURL; }
    void setApiBaseURL(const QString& value);
    const QString& transcriptionAPIURL() const { return m_transcriptionAPIURL; }
    void setTranscriptionAPIURL(const QString& value);
    const QString& transcriptionAPIKey() const { return m_transcriptionAPIKey; }
    void setTranscriptionAPIKey(const QString& value);
    const QString& transcriptionModel() const { return m_transcriptionModel; }
    void setTranscriptionModel(const QString& value);
    const QString& postProcessingModel() const { return m_postProcessingModel; }
    void setPostProcessingModel(const QString& value);
    const QString& postProcessingFallbackModel() const { return m_postProcessingFallbackModel; }
    void setPostProcessingFallbackModel(const QString& value);
    const QString& contextModel() const { return m_contextModel; }
    void setContextModel(const QString& value);
    // Only offered codes are kept: an assignment of anything else is replaced by its
    // normalised form (a second assignment), which is what gets stored.
    const QString& transcriptionLanguage() const { return m_transcriptionLanguage; }
    void setTranscriptionLanguage(const QString& value);
    const QString& outputLanguage() const { return m_outputLanguage; }
    void setOutputLanguage(const QString& value);
    const QString& customSystemPrompt() const { return m_customSystemPrompt; }
    void setCustomSystemPrompt(const QString& value);
    const QString& customContextPrompt() const { return m_customContextPrompt; }
    void setCustomContextPrompt(const QString& value);
    const QString& customSystemPromptLastModified() const { return m_customSystemPromptLastModified; }
    void setCustomSystemPromptLastModified(const QString& value);
    const QString& customContextPromptLastModified() const { return m_customContextPromptLastModified; }
    void setCustomContextPromptLastModified(const QString& value);
    // A size outside contextScreenshotDimensionOptions() is replaced by the default size.
    int contextScreenshotMaxDimension() const { return m_contextScreenshotMaxDimension; }
    void setContextScreenshotMaxDimension(int value);

    // ----- Dictation behaviour

    // The three edit-mode settings also restart shortcut monitoring, because the active
    // shortcut configuration depends on them.
    bool isCommandModeEnabled() const { return m_isCommandModeEnabled; }
    void setIsCommandModeEnabled(bool value);
    CommandModeStyle commandModeStyle() const { return m_commandModeStyle; }
    void setCommandModeStyle(CommandModeStyle value);
    CommandModeManualModifier commandModeManualModifier() const { return m_commandModeManualModifier; }
    void setCommandModeManualModifier(CommandModeManualModifier value);
    // Seconds; a negative stored value loads as 0, an assignment is stored unchanged.
    double shortcutStartDelay() const { return m_shortcutStartDelay; }
    void setShortcutStartDelay(double value);
    bool preserveClipboard() const { return m_preserveClipboard; }
    void setPreserveClipboard(bool value);
    bool isPressEnterVoiceCommandEnabled() const { return m_isPressEnterVoiceCommandEnabled; }
    void setIsPressEnterVoiceCommandEnabled(bool value);
    // No range is enforced.
    float soundVolume() const { return m_soundVolume; }
    void setSoundVolume(float value);
    bool alertSoundsEnabled() const { return m_alertSoundsEnabled; }
    void setAlertSoundsEnabled(bool value);
    bool realtimeStreamingEnabled() const { return m_realtimeStreamingEnabled; }
    void setRealtimeStreamingEnabled(bool value);
    const QString& realtimeStreamingModel() const { return m_realtimeStreamingModel; }
    void setRealtimeStreamingModel(const QString& value);
    bool dictationAudioInterruptionEnabled() const { return m_dictationAudioInterruptionEnabled; }
    void setDictationAudioInterruptionEnabled(bool value);
    const QString& scratchpadText() const { return m_scratchpadText; }
    void setScratchpadText(const QString& value);
    bool styleLearningEnabled() const { return m_styleLearningEnabled; }
    void setStyleLearningEnabled(bool value);

    // ----- Vocabulary, style presets, voice macros

    // Terms separated by line breaks, commas or semicolons.
    const QString& customVocabulary() const { return m_customVocabulary; }
    void setCustomVocabulary(const QString& value);
    const QList<VocabularySuggestion>& vocabularySuggestions() const { return m_vocabularySuggestions; }
    void setVocabularySuggestions(const QList<VocabularySuggestion>& value);
    // Lower-cased terms the user rejected.
    const QSet<QString>& vocabularyDismissed() const { return m_vocabularyDismissed; }
    void setVocabularyDismissed(const QSet<QString>& value);
    // Surface raw value to preset raw value.
    const QMap<QString, QString>& stylePresetPerSurface() const { return m_stylePresetPerSurface; }
    void setStylePresetPerSurface(const QMap<QString, QString>& value);
    // Each assignment also rebuilds the prepared macro list.
    const QList<VoiceMacro>& voiceMacros() const { return m_voiceMacros; }
    void setVoiceMacros(const QList<VoiceMacro>& value);

    // Adds the trimmed term to the vocabulary on a line of its own unless it is already
    // there (in any letter case), and drops it from the suggestions. A blank term changes
    // nothing.
    void acceptVocabularySuggestion(const QString& term);
    // Remembers the lower-cased term as rejected and drops it from the suggestions.
    void dismissVocabularySuggestion(const QString& term);
    // The preset chosen for a surface; casual when none or an unknown one is stored.
    StylePreset stylePreset(DictationSurface surface) const;
    void setStylePreset(StylePreset preset, DictationSurface surface);
    // The style instruction for an application (detected by bundle id, then name).
    QString stylePromptModifier(const std::optional<QString>& bundleID, const std::optional<QString>& appName) const;
    // The voice macros prepared for matching, in list order.
    const QList<PrecomputedMacro>& precomputedMacros() const { return m_precomputedMacros; }
    // The first macro whose command matches the whole (trimmed) transcript.
    std::optional<VoiceMacro> findMatchingMacro(const QString& transcript) const;

    // ----- The context service

    // The context service in force; replaced whole (never changed) when the provider key,
    // base address, custom context prompt, context model or screenshot size changes.
    std::shared_ptr<const AppContextService> contextService() const { return m_contextService; }
    std::shared_ptr<const AppContextService> makeAppContextService() const;

Q_SIGNALS:
    void hasCompletedSetupChanged(bool value);
    void apiKeyChanged(const QString& value);
    void apiBaseURLChanged(const QString& value);
    void transcriptionAPIURLChanged(const QString& value);
    void transcriptionAPIKeyChanged(const QString& value);
    void transcriptionModelChanged(const QString& value);
    void postProcessingModelChanged(const QString& value);
    void postProcessingFallbackModelChanged(const QString& value);
    void contextModelChanged(const QString& value);
    void transcriptionLanguageChanged(const QString& value);
    void outputLanguageChanged(const QString& value);
    void customSystemPromptChanged(const QString& value);
    void customContextPromptChanged(const QString& value);
    void customSystemPromptLastModifiedChanged(const QString& value);
    void customContextPromptLastModifiedChanged(const QString& value);
    void contextScreenshotMaxDimensionChanged(int value);

    void isCommandModeEnabledChanged(bool value);
    void commandModeStyleChanged(CommandModeStyle value);
    void commandModeManualModifierChanged(CommandModeManualModifier value);
    void shortcutStartDelayChanged(double value);
    void preserveClipboardChanged(bool value);
    void isPressEnterVoiceCommandEnabledChanged(bool value);
    void soundVolumeChanged(float value);
    void alertSoundsEnabledChanged(bool value);
    void realtimeStreamingEnabledChanged(bool value);
    void realtimeStreamingModelChanged(const QString& value);
    void dictationAudioInterruptionEnabledChanged(bool value);
    void scratchpadTextChanged(const QString& value);
    void styleLearningEnabledChanged(bool value);

    void customVocabularyChanged(const QString& value);
    void vocabularySuggestionsChanged(const QList<VocabularySuggestion>& value);
    void vocabularyDismissedChanged(const QSet<QString>& value);
    void stylePresetPerSurfaceChanged(const QMap<QString, QString>& value);
    void voiceMacrosChanged(const QList<VoiceMacro>& value);

private:
    // Construction steps.
    void loadPhaseOnePreferences();
    void loadProviderPreferences();
    void loadTextPreferences();
    void loadRemainingPreferences();

    // Change handlers.
    void rebuildContextService();
    void precomputeMacros();
    void persistAPIKey(const QString& value, SecretStore::Completion stored);
    void persistAPIBaseURL(const QString& value);
    void persistOptionalAPIValue(const QString& value, const QString& account);
    void saveVocabularySuggestions();
    void saveVocabularyDismissed();

    bool m_hasCompletedSetup = false;
    QString m_apiKey;
    QString m_apiBaseURL;
    QString m_transcriptionAPIURL;
    QString m_transcriptionAPIKey;
    QString m_transcriptionModel;
    QString m_postProcessingModel;
    QString m_postProcessingFallbackModel;
    QString m_contextModel;
    QString m_transcriptionLanguage;
    QString m_outputLanguage;
    QString m_customSystemPrompt;
    QString m_customContextPrompt;
    QString m_customSystemPromptLastModified;
    QString m_customContextPromptLastModified;
    int m_contextScreenshotMaxDimension = PreferenceDefaults::defaultContextScreenshotMaxDimension;
    bool m_isCommandModeEnabled = false;
    CommandModeStyle m_commandModeStyle = CommandModeStyle::automatic;
    CommandModeManualModifier m_commandModeManualModifier = CommandModeManualModifier::option;
    double m_shortcutStartDelay = 0;
    bool m_preserveClipboard = true;
    bool m_isPressEnterVoiceCommandEnabled = true;
    float m_soundVolume = 1.0f;
    bool m_alertSoundsEnabled = true;
    bool m_realtimeStreamingEnabled = false;
    QString m_realtimeStreamingModel;
    bool m_dictationAudioInterruptionEnabled = false;
    QString m_scratchpadText;
    bool m_styleLearningEnabled = false;
    QString m_customVocabulary;
    QList<VocabularySuggestion> m_vocabularySuggestions;
    QSet<QString> m_vocabularyDismissed;
    QMap<QString, QString> m_stylePresetPerSurface;
    QList<PrecomputedMacro> m_precomputedMacros;
    QList<VoiceMacro> m_voiceMacros;

    // ===== 4. Owned services and devices (app/AppState.cpp)
    //
    // The services the state owns, the microphone list, the overlay's buttons and the
    // recording-state flag file.

    Q_PROPERTY(QString selectedMicrophoneID READ selectedMicrophoneID WRITE setSelectedMicrophoneID NOTIFY
                   selectedMicrophoneIDChanged)

public:
    AudioRecorder& audioRecorder() const { return *m_audioRecorder; }
    // The preference store the state was built with, for the views that bind keys of their own.
    UserDefaults& userDefaults() const { return m_defaults; }
    RecordingOverlayManager& overlayManager() const { return *m_overlayManager; }

    // The uid of the chosen input device, or "default"; stored on every assignment.
    const QString& selectedMicrophoneID() const { return m_selectedMicrophoneID; }
    void setSelectedMicrophoneID(const QString& value);
    const QList<AudioDevice>& availableMicrophones() const { return m_availableMicrophones; }
    void setAvailableMicrophones(const QList<AudioDevice>& value);
    // Refreshes availableMicrophones from the device list; while a recording runs, only
    // remembers that a refresh is due (refreshAvailableMicrophonesIfNeeded does it then).
    void refreshAvailableMicrophones();
    void refreshAvailableMicrophonesIfNeeded();

Q_SIGNALS:
    void selectedMicrophoneIDChanged(const QString& value);
    void availableMicrophonesChanged(const QList<AudioDevice>& value);

private:
    void loadSelectedMicrophone();
    void installAudioDeviceObservers();
    void removeAudioDeviceObservers();
    void handleOverlayStopButtonPressed();
    void handleUpdateOverlayDismissedByUpdate();
    void handleUpdateOverlayPressed();

    QString m_selectedMicrophoneID;
    QList<AudioDevice> m_availableMicrophones;
    // The owned services, in the order construction gives them their values.
    std::unique_ptr<AudioRecorder> m_audioRecorder;
    std::unique_ptr<RecordingOverlayManager> m_overlayManager;
    std::shared_ptr<const AppContextService> m_contextService;
    QList<QMetaObject::Connection> m_audioDeviceObservers;
    bool m_needsMicrophoneRefreshAfterRecording = false;
    std::unique_ptr<PipelineHistoryStore> m_pipelineHistoryStore;
    // Tells the user when the preferences cannot be saved (a full disk).
    std::unique_ptr<SaveFailureNotice> m_saveFailureNotice;
    QMetaObject::Connection m_preferenceWritesWatch;

    // ===== 5. Result delivery (session/ResultDelivery.cpp, session/AppStateClipboardWait.cpp)
    //
    // Delivery of a finished run's text: the clipboard, the paste and Return.
public:
    ResultDelivery& delivery() { return m_delivery; }

private:
    // The platform's scheduler, or Qt's timers when none was given.
    Scheduler& scheduler() const;
    // Holds the run's delivery while a read of another program's clipboard, made ahead, is
    // still receiving; true when it does (the delivery then follows once the read ends).
    bool deferDeliveryForClipboardRead(quint64 runID, const TranscriptionPipelineHost::Delivery& delivery);

    ResultDelivery m_delivery{*this, m_platform, scheduler()};
    quint64 m_clipboardReadWaitedRunID = 0;
    // The delivery held behind a clipboard read, until it goes on.
    std::optional<std::pair<quint64, TranscriptionPipelineHost::Delivery>> m_deliveryAwaitingClipboardRead;

    // ===== 6. Edit-mode intent (session/AppStateEditModeIntent.cpp)
public:
    const SessionIntent& currentSessionIntent() const { return m_currentSessionIntent; }
    void setCurrentSessionIntent(const SessionIntent& intent) { m_currentSessionIntent = intent; }
    // The start parked behind the start delay: the selection taken at the shortcut press
    // and whether the manual edit modifier was held then.
    const std::optional<AppSelectionSnapshot>& pendingSelectionSnapshot() const { return m_pendingSelectionSnapshot; }
    void setPendingSelectionSnapshot(const std::optional<AppSelectionSnapshot>& snapshot)
    {
        m_pendingSelectionSnapshot = snapshot;
    }
    bool pendingManualCommandInvocation() const { return m_pendingManualCommandInvocation; }
    void setPendingManualCommandInvocation(bool value) { m_pendingManualCommandInvocation = value; }
    // Dictation or an edit-mode command for a start; none when the start is refused, after
    // the refusal has been shown (status, error, "Basso") and the start's state reset.
    std::optional<SessionIntent> resolveSessionIntent(RecordingTriggerMode triggerMode,
                                                      const AppSelectionSnapshot& selectionSnapshot,
                                                      bool manualCommandRequested);
    void rejectInvalidCommandModeModifier(RecordingTriggerMode triggerMode, const QString& message);
    void rejectCommandModeSelectionRequirement(RecordingTriggerMode triggerMode);
    // Plays a bundled alert sound at soundVolume when alert sounds are on; an unknown
    // name plays nothing.
    void playAlertSound(const QString& name);
    // After `seconds`, sets the status line back to "Ready", unless `matching` is given and
    // no longer holds the current status (a newer status stays).
    void scheduleReadyStatusReset(double seconds, const std::optional<QSet<QString>>& matching = std::nullopt);

private:
    SessionIntent m_currentSessionIntent = SessionIntent::dictation();
    std::optional<AppSelectionSnapshot> m_pendingSelectionSnapshot;
    bool m_pendingManualCommandInvocation = false;

    // ===== 7. Session control (session/AppStateSession.cpp, session/AppStateRecording.cpp,
    //          session/TimedOverlays.cpp)
public:
    // The three permission alerts the start gates raise; a platform's SessionSeams may
    // present them in place of the real modal alerts.
    using PermissionAlert = ::PermissionAlert;

    // False once the run was cancelled or another one began: a late pipeline result is dropped.
    bool isCurrentRun(quint64 runID) const { return runID != 0 && runID == m_transcribingRunID; }

    // The menu's start/stop button.
    void toggleRecording();
    // Runs the start gates and begins a recording; refuses silently while recording or
    // transcribing.
    void startRecording(RecordingTriggerMode triggerMode);
    // Accessibility gate, intent and screen-recording gate; false ends the start (after
    // its message, sound and alert).
    bool prepareRecordingStart(RecordingTriggerMode triggerMode,
                               const std::optional<AppSelectionSnapshot>& selectionSnapshot,
                               std::optional<bool> manualCommandRequested, std::optional<double> startedAt);
    // True only when microphone access is granted already; a first use parks the start
    // behind the system prompt.
    bool ensureMicrophoneAccess();
    void prepareForMicrophonePermissionPrompt(RecordingTriggerMode triggerMode,
                                              const std::optional<AppSelectionSnapshot>& selectionSnapshot,
                                              std::optional<bool> manualCommandRequested);
    bool ensureScreenCaptureAccess();
    void applyAudioInterruptionIfNeeded();
    void beginRecording(RecordingTriggerMode triggerMode);
    // Takes every piece of the dictation down and shows the worded error.
    void handleRecordingFailure(const AudioRecorderError& error);

    // Dictation session steps the shortcut handling calls.
    void scheduleShortcutStart(RecordingTriggerMode mode);
    void stopAndTranscribe();
    void cancelPendingShortcutStart(bool resetMode = true);
    void cancelTranscription();
    void cancelToggleShortcutSession();

    void cancelRecordingInitializationTimer();
    void tearDownRealtimeService();
    void restoreAudioInterruptionIfNeeded();
    void beginCriticalDictationActivity();
    void endCriticalDictationActivity();
    bool automaticTerminationDisabled() const { return m_session.automaticTerminationDisabled; }
    // The output mute this dictation applied: none, or whether the output was muted before.
    std::optional<bool> activeAudioInterruptionPreviouslyMuted() const { return m_session.activeAudioInterruption; }
    const std::optional<AppContext>& capturedContext() const { return m_capturedContext; }
    const std::optional<QString>& transcribingAudioFileName() const { return m_transcribingAudioFileName; }
    void setTranscribingAudioFileName(const std::optional<QString>& name) { m_transcribingAudioFileName = name; }
    const std::optional<RecordingTriggerMode>& pendingMicrophonePermissionTriggerMode() const
    {
        return m_session.pendingMicrophonePermissionTriggerMode;
    }

    // The overlay's timed states after a run and the debug settings' previews.
    TimedOverlays& timedOverlays() { return m_timedOverlays; }

private:
    void startContextCapture();
    void startRealtimeStreamingIfEnabled();
    // A screenshot that failed for lack of permission ends an edit-mode recording (once,
    // until a capture succeeds again); any other failure is only logged.
    void handleScreenshotCaptureIssue(const std::optional<QString>& error);
    void handleRecordingReady(quint64 generation);
    void handleRecorderStartFinished(quint64 generation, const std::optional<AudioRecorderError>& failure);
    void handleMicrophonePromptAnswer(bool granted);
    void handleRecordingStopped(const RecordingHandOff& handOff);
    void failStartGate(const QString& error, const QString& status, const QString& sound, PermissionAlert alert,
                       const QString& alertMessage = {});
    void presentPermissionAlert(PermissionAlert alert, const QString& message);
    AppSelectionSnapshot collectSelectionSnapshot() const;
    bool manualCommandModifierHeld() const;
    void clearRecorderCallbacks();

    // Set by tests only (through AppStateTestAccess): takes a finished recording instead of
    // the transcription pipeline and owns its file. Unset in the application.
    std::function<void(const RecordingHandOff&)> m_onRecordingFinished;
    // Outside SessionRunState: the session tests read these two.
    bool m_recordingInitializationArmed = false;
    quint64 m_liveRecordingGeneration = 0; // the number of the latest start while it records, else 0
    quint64 m_transcribingRunID = 0;
    std::optional<AppContext> m_capturedContext;
    std::optional<QString> m_transcribingAudioFileName;
    SessionRunState m_session;
    // One worker for the recorder starts, so they run in order; destroyed (and waited
    // for) before the recorder.
    std::shared_ptr<QThreadPool> m_recorderStartPool;
    // The workers of the context captures; made on first use.
    std::shared_ptr<ContextCollector> m_contextCollector;
    TimedOverlays m_timedOverlays{*this, scheduler()};

    // ===== 8. Permission requests and polling (session/PermissionRequests.cpp)
public:
    // The accessibility and screen-capture flags, their poll and the permission requests.
    PermissionRequests& permissionRequests() { return m_permissionRequests; }

private:
    PermissionRequests m_permissionRequests{*this, m_platform, scheduler()};

    // ===== 9. Shortcut preferences and monitoring
    //          (shortcuts/ShortcutPreferences.cpp, shortcuts/ShortcutMonitoring.cpp,
    //          session/AppStateShortcuts.cpp)
public:
    // The two dictation shortcuts, the remembered custom ones and the rules over them.
    ShortcutPreferences& shortcutPreferences() { return m_shortcutPreferences; }
    const ShortcutPreferences& shortcutPreferences() const { return m_shortcutPreferences; }
    // System-wide monitoring, its hotkey manager and how its last start fared.
    ShortcutMonitoring& shortcutMonitoring() { return m_shortcutMonitoring; }
    // The process-wide keyboard source (none in a build without one); the shortcut recorder
    // uses it to place keys.
    KeyEventSource* keyEventSource() const { return m_platform.keyEvents; }
    const DesktopKeybindings* desktopKeybindings() const { return m_platform.desktopKeybindings; }
    // In a Wayland session, the program the desktop's shortcut settings run; else empty.
    const QString& desktopShortcutProgram() const { return m_platform.desktopShortcutProgram; }
    DictationShortcutSessionController& shortcutSessionController() { return m_shortcutSessionController; }

    // One role event from the matcher, in order, on the main thread.
    void handleShortcutEvent(ShortcutEvent event);
    // True when the Escape press is taken (it then never reaches the focused window).
    bool handleEscapeKeyPress();
    // Escape is grabbed only while handleEscapeKeyPress() would take it; call after any
    // change of the transcription or toggle state.
    void updateEscapeKeyCapture();

    const std::optional<RecordingTriggerMode>& activeRecordingTriggerMode() const
    {
        return m_activeRecordingTriggerMode;
    }
    const std::optional<RecordingTriggerMode>& pendingShortcutStartMode() const { return m_pendingShortcutStartMode; }

private:
    ShortcutMonitoring m_shortcutMonitoring{*this, m_platform.keyEvents, m_platform.desktopShortcuts};
    // Escape pressed in a window of the app's own is that window's, not a cancel.
    const std::unique_ptr<OwnWindowKeyboard> m_ownWindowKeyboard = std::make_unique<OwnWindowKeyboard>(
        [manager = &m_shortcutMonitoring.hotkeyManager()](bool has) { manager->setOwnWindowHasKeyboard(has); });
    DictationShortcutSessionController m_shortcutSessionController;
    ShortcutPreferences m_shortcutPreferences{*this, m_defaults};
    std::optional<RecordingTriggerMode> m_activeRecordingTriggerMode;
    std::optional<RecordingTriggerMode> m_pendingShortcutStartMode;

    // ===== Friends
    //
    // The pipeline's host runs a run's steps against the state's private members; the
    // test access classes reach private state so tests can drive a step directly.
private:
    friend class AppStatePipelineHost;
    friend class AppStatePipelineTestAccess;
    friend class AppStateTestAccess;
    friend class AppStateDeliveryTestAccess;
    friend class AppStateSessionTestAccess;
};
