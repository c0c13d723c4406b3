/*
 * Carries a failure as a kind with either a message or a number of seconds. Objects are made
 * through the named factories, because the constructor is private; this keeps the payload matched
 * to the kind. errorDescription() later builds the text from these parts.
 */
#pragma once

#include <QString>

// Failures of a transcription, with the texts the interface shows.
class TranscriptionError {
public:
    enum class Kind {
        invalidBaseURL,
        uploadFailed,
        submissionFailed,
        transcriptionFailed,
        transcriptionTimedOut,
        pollFailed,
        audioPreparationFailed,
    };

    static TranscriptionError invalidBaseURL(QString message) { return {Kind::invalidBaseURL, std::move(message)}; }
    static TranscriptionError uploadFailed(QString message) { return {Kind::uploadFailed, std::move(message)}; }
    static TranscriptionError submissionFailed(QString message) { return {Kind::submissionFailed, std::move(message)}; }
    static TranscriptionError transcriptionFailed(QString message)
    {
        return {Kind::transcriptionFailed, std::move(message)};
    }
    // The message stays empty here, and the duration is kept unrounded; only the shown text drops
    // the fraction.
    static TranscriptionError transcriptionTimedOut(double seconds)
    {
        TranscriptionError e{Kind::transcriptionTimedOut, {}};
        e.m_seconds = seconds;
        return e;
    }
    static TranscriptionError pollFailed(QString message) { return {Kind::pollFailed, std::move(message)}; }
    static TranscriptionError audioPreparationFailed(QString message)
    {
        return {Kind::audioPreparationFailed, std::move(message)};
    }

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    // Stays 0 for kinds other than transcriptionTimedOut.
    double seconds() const { return m_seconds; }
    QString errorDescription() const;

    // Compares the exact seconds too, so time-outs of 12.1 and 12.9 differ although both read
    // "12s".
    bool operator==(const TranscriptionError&) const = default;

private:
    TranscriptionError(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) {}

    Kind m_kind;
    QString m_message;
    double m_seconds = 0;
};
