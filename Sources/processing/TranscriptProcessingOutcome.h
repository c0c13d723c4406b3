#pragma once

#include "processing/TranscriptCommandParsingResult.h"
#include "session/SessionIntent.h"

#include <QString>

#include <variant>

// Which local step produced the delivered text of a run.
class TranscriptProcessingOutcome {
public:
    enum class Kind {
        voiceMacro,
        commandModeSucceeded,
        commandModeFailedFallback,
        skippedEmptyRawTranscript,
        postProcessingSucceeded,
        postProcessingFailedFallback,
    };

    static TranscriptProcessingOutcome voiceMacro(QString command)
    {
        return {Kind::voiceMacro, std::move(command), {}};
    }
    static TranscriptProcessingOutcome commandModeSucceeded(CommandInvocation invocation)
    {
        return {Kind::commandModeSucceeded, {}, invocation};
    }
    static TranscriptProcessingOutcome commandModeFailedFallback(CommandInvocation invocation)
    {
        return {Kind::commandModeFailedFallback, {}, invocation};
    }
    static TranscriptProcessingOutcome skippedEmptyRawTranscript() { return {Kind::skippedEmptyRawTranscript, {}, {}}; }
    static TranscriptProcessingOutcome postProcessingSucceeded() { return {Kind::postProcessingSucceeded, {}, {}}; }
    static TranscriptProcessingOutcome postProcessingFailedFallback()
    {
        return {Kind::postProcessingFailedFallback, {}, {}};
    }

    Kind kind() const { return m_kind; }
    // The macro's command as stored; empty for the other kinds.
    const QString& command() const { return m_command; }
    // The edit-mode trigger; automatic for the kinds that have none.
    CommandInvocation invocation() const { return m_invocation; }

    // The one-line status the interface shows and the history stores; a retry words the
    // two clean-up outcomes differently.
    QString statusMessage(bool isRetry) const;
    // The same, noting a "press enter" the transcript ended with.
    QString statusMessage(const TranscriptCommandParsingResult& parsedTranscript, bool isRetry = false) const;

    bool operator==(const TranscriptProcessingOutcome&) const = default;

private:
    TranscriptProcessingOutcome(Kind kind, QString command, CommandInvocation invocation)
        : m_kind(kind), m_command(std::move(command)), m_invocation(invocation)
    {
    }
    Kind m_kind;
    QString m_command;
    CommandInvocation m_invocation = CommandInvocation::automatic;
};

// What the processing of one transcript decided.
struct TranscriptProcessingResult {
    QString finalTranscript;
    TranscriptProcessingOutcome outcome = TranscriptProcessingOutcome::skippedEmptyRawTranscript();
    QString prompt;
};
