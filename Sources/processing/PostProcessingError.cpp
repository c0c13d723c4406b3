/*
 * Builds the error values of post-processing and words them for display. Each factory fills the
 * fields its kind uses and sets the rest to zero or empty; equality compares every field, so these
 * fixed fillers keep equal failures equal.
 */
#include "processing/PostProcessingError.h"

#include <cmath>

PostProcessingError PostProcessingError::requestFailed(int status, QString body)
{
    return {Kind::requestFailed, status, std::move(body), 0};
}

PostProcessingError PostProcessingError::invalidResponse(QString detail)
{
    return {Kind::invalidResponse, 0, std::move(detail), 0};
}

PostProcessingError PostProcessingError::invalidInput(QString detail)
{
    return {Kind::invalidInput, 0, std::move(detail), 0};
}

PostProcessingError PostProcessingError::requestTimedOut(double seconds)
{
    return {Kind::requestTimedOut, 0, {}, seconds};
}

PostProcessingError PostProcessingError::emptyOutput()
{
    return {Kind::emptyOutput, 0, {}, 0};
}

QString PostProcessingError::errorDescription() const
{
    switch (m_kind) {
    case Kind::requestFailed:
        // The body goes in last, so a "%1" inside it stays as it is.
        return QStringLiteral("Post-processing failed with status %1: %2").arg(m_status).arg(m_detail);
    case Kind::invalidResponse:
        return QStringLiteral("Invalid post-processing response: ") + m_detail;
    case Kind::invalidInput:
        return QStringLiteral("Invalid post-processing input: ") + m_detail;
    // The fraction is dropped, not rounded: 20.9 gives "20s" and 0.5 gives "0s".
    case Kind::requestTimedOut:
        // Whole seconds, as the limit is given.
        return QStringLiteral("Post-processing timed out after %1s").arg(qint64(std::trunc(m_seconds)));
    case Kind::emptyOutput:
        return QStringLiteral("Post-processing returned empty output");
    }
    // No default above, so compilers can warn when a new kind lacks its text.
    return {};
}
