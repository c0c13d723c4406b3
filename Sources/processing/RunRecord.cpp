/*
 * Turns what is known at the end of a run into one history record. makeItem copies the fields
 * over, lets the intent supply its own persisted form, and calls screenshotStatus for the one
 * field that needs wording. Nothing is stored here.
 */
#include "processing/RunRecord.h"

namespace RunRecord {

QString screenshotStatus(const AppContext& context)
{
    // The error wins even if a MIME type is set as well. With neither set, the status reads
    // "available (image)"; with the type image/png it reads "available (image/png)".
    if (context.screenshotError)
        return *context.screenshotError;
    return QStringLiteral("available (") + context.screenshotMimeType.value_or(QStringLiteral("image")) +
           QStringLiteral(")");
}

PipelineHistoryItem makeItem(const Inputs& in)
{
    // The id is generated on each call, so two calls with the same inputs give two distinct
    // records.
    return PipelineHistoryItem({
        .intent = in.intent.persistedIntent(),
        .selectedText = in.intent.persistedSelectedText(),
        .capturedSelection = in.context.selectedText,
        .id = QUuid::createUuid(),
        .timestamp = in.timestamp,
        .rawTranscript = in.rawTranscript,
        .postProcessedTranscript = in.postProcessedTranscript,
        .postProcessingPrompt = in.postProcessingPrompt,
        .systemPrompt = in.systemPrompt,
        .contextSummary = in.context.contextSummary(),
        .contextSystemPrompt = in.context.contextSystemPrompt,
        .contextPrompt = in.context.contextPrompt,
        .contextScreenshotDataURL = in.context.screenshotDataURL,
        .contextScreenshotStatus = screenshotStatus(in.context),
        .postProcessingStatus = in.processingStatus,
        .debugStatus = in.debugStatus,
        .customVocabulary = in.customVocabulary,
        .audioFileName = in.audioFileName,
        .contextAppName = in.context.appName,
        .contextBundleIdentifier = in.context.bundleIdentifier,
        .contextWindowTitle = in.context.windowTitle,
    });
}

} // namespace RunRecord
