/*
 * Carries one stopped recording from audio to delivered text as a chain of callbacks: make the
 * service, settle the app context, obtain the raw text, parse trailing commands, run the clean-up,
 * hand the result to the host. Any step may instead lead to fail(), and cancel() may cut in
 * between steps, so the steps recheck goOn() before continuing. m_ended is set before the host
 * hears of an ending, so at most one of completeRun, failRun and endCancelledRun is called per
 * run.
 */
#include "processing/TranscriptionRun.h"

#include "cloud/CancellationToken.h"
#include "cloud/TranscriptionService.h"
#include "platform/Logging.h"
#include "platform/PostToOwner.h"
#include "platform/Scheduler.h"
#include "processing/ContextCaptureTask.h"
#include "processing/RawTranscriptResolution.h"
#include "processing/RealtimeTranscriptionStream.h"

// The custom deleter defers destruction to the event loop, so the last reference can be dropped
// from inside one of the run's own callbacks without the object vanishing under it.
std::shared_ptr<TranscriptionRun> TranscriptionRun::create(const std::shared_ptr<TranscriptionPipelineHost>& host,
                                                           Inputs inputs)
{
    return std::shared_ptr<TranscriptionRun>(new TranscriptionRun(host, std::move(inputs)),
                                             [](TranscriptionRun* run) { run->deleteLater(); });
}

// m_host is a plain reference, usable only while m_hostRef has not expired; goOn() and
// endCancelled() test that before the host is used.
TranscriptionRun::TranscriptionRun(const std::shared_ptr<TranscriptionPipelineHost>& host, Inputs inputs)
    : m_host(*host), m_hostRef(host), m_inputs(std::move(inputs)),
      // A worker may still hold the token when the run is gone; the main thread deletes it.
      m_processingCancellation(new CancellationToken, [](CancellationToken* token) { token->deleteLater(); })
{
}

TranscriptionRun::~TranscriptionRun()
{
    closeStream();
}

void TranscriptionRun::start()
{
    postToOwner(this, [this] { makeServiceAndSettleContext(); });
}

void TranscriptionRun::cancel()
{
    if (m_cancelled || m_ended)
        return;
    // Set before anything is stopped, so a completion triggered by the calls below already fails
    // goOn() and cannot report a failure.
    m_cancelled = true;
    // Whatever is in flight stops now; its late answer finds the run cancelled.
    closeStream();
    // The service does not exist until makeServiceAndSettleContext() has run, and a cancel can
    // come earlier.
    if (m_service)
        m_service->cancel();
    m_processingCancellation->cancel();
    // The context still being collected for this run must not reach a later recording.
    if (m_inputs.contextTask)
        m_inputs.contextTask->cancel();
    postToOwner(this, [this] { endCancelled(); });
}

bool TranscriptionRun::goOn()
{
    return !m_cancelled && !m_ended && !m_hostRef.expired();
}

// Reached from cancel(), from each ending and from the destructor, so it can run several times for
// one stream; the stream's cancel() permits that.
void TranscriptionRun::closeStream()
{
    if (m_inputs.stream)
        m_inputs.stream->cancel();
}

void TranscriptionRun::makeServiceAndSettleContext()
{
    if (!goOn())
        return;
    CloudResult<std::unique_ptr<TranscriptionService>> made = m_host.makeTranscriptionService();
    if (!made.ok()) {
        fail(made.failure().localizedDescription());
        return;
    }
    // Kept as a member because the transcription uses it by reference and cancel() has to reach it
    // later.
    m_service = std::move(made.value());
    settleContext([this](AppContext context) {
        m_context = std::move(context);
        resolveRawText();
    });
}

// Calls next either at once or later. A context captured before the stop wins; a finished task
// gives its value or, lacking one, the fallback; a missing or cancelled task gives the fallback
// directly. Only a task still running makes the run wait, up to the time limit.
void TranscriptionRun::settleContext(std::function<void(AppContext)> next)
{
    if (m_inputs.capturedContext) {
        next(*m_inputs.capturedContext);
        return;
    }
    const std::shared_ptr<ContextCaptureTask> task = m_inputs.contextTask;
    // The timed-out flag matters when fail() settles the context a second time: the run does not
    // wait for the same task again.
    if (!task || task->isCancelled() || (m_contextTimedOut && !task->isFinished())) {
        next(m_host.fallbackContextAtStop());
        return;
    }
    if (task->isFinished()) {
        next(task->value() ? *task->value() : m_host.fallbackContextAtStop());
        return;
    }
    // The finished signal and the timer can both fire, and the shared flag lets only the first one
    // continue the run. It is set before task->cancel(), so a finished signal caused by that call
    // is ignored too.
    auto settled = std::make_shared<bool>(false);
    auto settle = [this, settled, task, next](bool timedOut) {
        if (*settled || !goOn())
            return;
        *settled = true;
        if (timedOut) {
            m_contextTimedOut = true;
            // The run goes on without it: the collection's late value belongs to nobody,
            // and must not replace the diagnostics with a context the run never used.
            task->cancel();
            qCWarning(lcRecording, "App context was not ready %.0f s after stop; using the fallback context",
                      contextCaptureTimeoutSeconds);
        }
        const bool haveValue = !timedOut && task->value().has_value();
        next(haveValue ? *task->value() : m_host.fallbackContextAtStop());
    };
    // Passing this as the context object drops the connection when the run is destroyed, so the
    // captured pointer is not used afterwards.
    connect(task.get(), &ContextCaptureTask::finished, this, [settle] { settle(false); });
    m_host.pipelineScheduler().schedule(contextCaptureTimeoutSeconds, this, [settle] { settle(true); });
}

void TranscriptionRun::resolveRawText()
{
    if (!goOn())
        return;
    const PipelinePreferences preferences = m_host.pipelinePreferences();
    RawTranscriptResolution::Upload upload;
    upload.filePath = m_inputs.transcriptionFilePath;
    upload.contextSummary = m_context.contextSummary();
    upload.sourceApp = m_context.appName;
    upload.customVocabulary = preferences.customVocabulary;
    // The style depends on the app that was in use, which is why the context has to be settled
    // before the transcription request is built.
    upload.stylePromptModifier = m_host.stylePromptModifier(m_context.bundleIdentifier, m_context.appName);
    // The stream may be null, which leaves the file as the only source. The callback tells the
    // resolution whether the run was cancelled in the meantime.
    RawTranscriptResolution::resolve(
        m_inputs.stream.get(), *m_service, upload, [this] { return m_cancelled; }, this,
        [this](CloudResult<QString> result) { handleRawText(std::move(result)); });
}

void TranscriptionRun::handleRawText(CloudResult<QString> result)
{
    if (!goOn())
        return;
    if (!result.ok()) {
        // A cancellation nobody asked for (the run itself was not cancelled) would leave the
        // state transcribing for ever: it ends the run as a failure instead.
        fail(result.failure().localizedDescription());
        return;
    }
    m_host.applyVocabularySuggestions(m_service->lastSuggestions());
    // Host calls can lead back into cancel(), so the state is checked again after them.
    if (!goOn())
        return;
    const TranscriptCommandParsingResult parsed =
        m_host.parseTranscriptCommands(result.value(), m_host.pipelinePreferences().isPressEnterVoiceCommandEnabled);
    if (!goOn())
        return;
    m_host.enterPostProcessingStage();
    processParsed(parsed);
}

void TranscriptionRun::processParsed(const TranscriptCommandParsingResult& parsed)
{
    if (!goOn())
        return;
    // A null service ends the run as a failure here, when the host has already moved to the
    // post-processing stage.
    if (!m_inputs.postProcessingService) {
        fail(QStringLiteral("Post-processing is not set up for this run."));
        return;
    }
    // The clean-up answers from a worker; a run dropped meanwhile is not there to hear it.
    QPointer<TranscriptionRun> self(this);
    m_host.processTranscript(parsed.transcript, m_inputs.intent, m_context, m_inputs.postProcessingService,
                             m_host.pipelinePreferences(), m_processingCancellation,
                             [this, self, parsed](TranscriptProcessingResult processed) {
                                 // self must be tested first, since goOn() reads members of a run
                                 // that may be gone.
                                 if (!self || !goOn())
                                     return;
                                 // Set before completeRun(), so a cancel() arriving from within
                                 // the host's handling returns without effect.
                                 m_ended = true;
                                 closeStream();
                                 TranscriptionPipelineHost::Delivery delivery{m_context, parsed, std::move(processed),
                                                                              m_inputs.intent, m_inputs.savedCopy};
                                 m_host.completeRun(m_inputs.runID, delivery);
                             });
}

void TranscriptionRun::fail(const QString& errorDescription)
{
    if (!goOn())
        return;
    // The record of a failed run names the context settled after the failure.
    settleContext([this, errorDescription](AppContext context) {
        // Settling may have waited for the context, and a cancel in that time takes precedence
        // over the failure.
        if (!goOn())
            return;
        m_context = std::move(context);
        m_ended = true;
        closeStream();
        m_host.failRun(m_inputs.runID, errorDescription, m_context, m_inputs.intent, m_inputs.savedCopy);
    });
}

void TranscriptionRun::endCancelled()
{
    // goOn() cannot be used here, as m_cancelled is already true. A run that ended between
    // cancel() and this call is left alone.
    if (m_ended || m_hostRef.expired())
        return;
    m_ended = true;
    closeStream();
    m_host.endCancelledRun(m_inputs.runID);
}
