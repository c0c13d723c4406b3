/*
 * Turns the stored kind into a fixed English prefix followed by the message; a time-out uses the
 * seconds instead and ignores the message.
 */
#include "cloud/TranscriptionError.h"

#include <cmath>

QString TranscriptionError::errorDescription() const
{
    switch (m_kind) {
    case Kind::invalidBaseURL:
        return QStringLiteral("Invalid provider URL: ") + m_message;
    case Kind::uploadFailed:
        return QStringLiteral("Upload failed: ") + m_message;
    case Kind::submissionFailed:
        return QStringLiteral("Submission failed: ") + m_message;
    case Kind::transcriptionFailed:
        return QStringLiteral("Transcription failed: ") + m_message;
    case Kind::transcriptionTimedOut: {
        // Whole seconds, fraction dropped.
        const double whole = std::isfinite(m_seconds) ? std::trunc(m_seconds) : 0.0;
        return QStringLiteral("Transcription timed out after ") + QString::number(static_cast<qint64>(whole)) +
               QLatin1Char('s');
    }
    case Kind::pollFailed:
        return QStringLiteral("Polling failed: ") + m_message;
    case Kind::audioPreparationFailed:
        return QStringLiteral("Audio preparation failed: ") + m_message;
    }
    // Reached only by a value outside the enumeration, since each Kind returns above.
    return {};
}
