/*
 * Words the outcome of a run as a single status line, with an optional suffix for a detected
 * "press enter" command.
 */
#include "processing/TranscriptProcessingOutcome.h"

// These strings are also stored in the history, so a changed wording applies only to new records
// and leaves older ones as they were.
QString TranscriptProcessingOutcome::statusMessage(bool isRetry) const
{
    switch (m_kind) {
    case Kind::voiceMacro:
        return QStringLiteral("Voice macro used: ") + m_command;
    case Kind::commandModeSucceeded:
        return QStringLiteral("Edit mode succeeded (") + CommandInvocations::rawValue(m_invocation) +
               QStringLiteral(")");
    case Kind::commandModeFailedFallback:
        return QStringLiteral("Edit mode failed, using selected text (") + CommandInvocations::rawValue(m_invocation) +
               QStringLiteral(")");
    case Kind::skippedEmptyRawTranscript:
        return QStringLiteral("Skipped macros and post-processing for empty raw transcript");
    case Kind::postProcessingSucceeded:
        return isRetry ? QStringLiteral("Post-processing succeeded (retried)")
                       : QStringLiteral("Post-processing succeeded");
    case Kind::postProcessingFailedFallback:
        return isRetry ? QStringLiteral("Post-processing failed on retry, using raw transcript")
                       : QStringLiteral("Post-processing failed, using raw transcript");
    }
    // Keeps the function defined for a value outside the enumerators.
    return {};
}

QString TranscriptProcessingOutcome::statusMessage(const TranscriptCommandParsingResult& parsedTranscript,
                                                   bool isRetry) const
{
    QString status = statusMessage(isRetry);
    // The suffix is appended whatever the outcome kind, for example "Post-processing succeeded;
    // detected press enter command".
    if (parsedTranscript.shouldPressEnterAfterPaste)
        status += QStringLiteral("; detected press enter command");
    return status;
}
