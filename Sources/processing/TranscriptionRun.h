#pragma once

#include "cloud/CloudResult.h"
#include "cloud/SuggestedTerm.h"
#include "context/AppContext.h"
#include "processing/AudioStorage.h"
#include "processing/TranscriptCommandParsingResult.h"
#include "processing/TranscriptProcessingOutcome.h"
#include "session/SessionIntent.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CancellationToken;
class ContextCaptureTask;
class PostProcessingService;
class RealtimeTranscriptionStream;
class Scheduler;
class TranscriptionService;

// The preferences a run reads at the moment it reaches the step that needs them.
struct PipelinePreferences {
    QString customVocabulary;
    bool isPressEnterVoiceCommandEnabled = true;
    QString customSystemPrompt;
    QString outputLanguage;
};

// The part of the application state a run works through. Every call is made on the main
// thread; the calls that end a run are made at most once, and only one of them.
class TranscriptionPipelineHost {
public:
    virtual ~TranscriptionPipelineHost() = default;
    virtual CloudResult<std::unique_ptr<TranscriptionService>> makeTranscriptionService() = 0;
    virtual AppContext fallbackContextAtStop() = 0;
    virtual QString stylePromptModifier(const std::optional<QString>& bundleID,
                                        const std::optional<QString>& appName) = 0;
    virtual PipelinePreferences pipelinePreferences() = 0;
    virtual void applyVocabularySuggestions(const QList<SuggestedTerm>& suggestions) = 0;
    virtual TranscriptCommandParsingResult parseTranscriptCommands(const QString& rawText,
                                                                   bool pressEnterCommandEnabled) = 0;
    // The stage between the raw text and its processing.
    virtual void enterPostProcessingStage() = 0;
    virtual void processTranscript(const QString& transcript, const SessionIntent& intent, const AppContext& context,
                                   std::shared_ptr<const PostProcessingService> service,
                                   const PipelinePreferences& preferences,
                                   std::shared_ptr<const CancellationToken> cancellation,
                                   std::function<void(TranscriptProcessingResult)> completion) = 0;
    virtual Scheduler& pipelineScheduler() = 0;

    struct Delivery {
        AppContext context;
        TranscriptCommandParsingResult parsed;
        TranscriptProcessingResult processing;
        SessionIntent intent = SessionIntent::dictation();
        std::optional<SavedAudioFile> savedCopy;
    };
    virtual void completeRun(quint64 runID, const Delivery& delivery) = 0;
    virtual void failRun(quint64 runID, const QString& errorDescription, const AppContext& context,
                         const SessionIntent& intent, const std::optional<SavedAudioFile>& savedCopy) = 0;
    virtual void endCancelledRun(quint64 runID) = 0;
};

// One transcription run, from a stopped recording to its result, failure or
// cancellation. Every step is a callback on the main thread, so the main thread never
// waits on the run: the network calls and the wait for the context go on in the
// background and each step resumes when its answer arrives.
//
// Created by the stop completion and owned by the state until the run ends. A cancelled
// run stops at its next step, closes its stream and upload at once and ends with
// endCancelledRun(); nothing it would still have produced reaches the host.
class TranscriptionRun : public QObject {
    Q_OBJECT
public:
    // Longest wait for a context collection still running at stop; afterwards the run
    // goes on with the fall-back context rather than hang on another program.
    static constexpr double contextCaptureTimeoutSeconds = 5.0;

    struct Inputs {
        quint64 runID = 0;
        std::shared_ptr<RealtimeTranscriptionStream> stream;
        std::optional<AppContext> capturedContext;
        std::shared_ptr<ContextCaptureTask> contextTask;
        QString transcriptionFilePath;
        SessionIntent intent = SessionIntent::dictation();
        std::shared_ptr<const PostProcessingService> postProcessingService;
        std::optional<SavedAudioFile> savedCopy;
    };

    // The handle the state keeps. The run is deleted later on the main thread when the
    // last handle goes, so a step that ends the run may drop the handle it runs in.
    // The host is held weakly: a run that outlives it does nothing more.
    static std::shared_ptr<TranscriptionRun> create(const std::shared_ptr<TranscriptionPipelineHost>& host,
                                                    Inputs inputs);
    ~TranscriptionRun() override;

    // Begins with the first step, later on the main thread.
    void start();
    // Stops the run at its next step; the cancellation step follows later on the main thread.
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    quint64 runID() const { return m_inputs.runID; }

private:
    TranscriptionRun(const std::shared_ptr<TranscriptionPipelineHost>& host, Inputs inputs);
    void makeServiceAndSettleContext();
    void settleContext(std::function<void(AppContext)> next);
    void resolveRawText();
    void handleRawText(CloudResult<QString> result);
    void processParsed(const TranscriptCommandParsingResult& parsed);
    void fail(const QString& errorDescription);
    void finish();
    void endCancelled();
    void closeStream();
    // False, after scheduling the cancellation step, when the run was cancelled.
    bool goOn();

    TranscriptionPipelineHost& m_host;
    std::weak_ptr<TranscriptionPipelineHost> m_hostRef;
    Inputs m_inputs;
    std::unique_ptr<TranscriptionService> m_service;
    // Cut short a clean-up request that runs on a worker when the run is cancelled.
    std::shared_ptr<CancellationToken> m_processingCancellation;
    AppContext m_context;
    bool m_cancelled = false;
    bool m_ended = false;
    // The context task did not answer in time once; a second settling does not wait again.
    bool m_contextTimedOut = false;
};
