/*
 * Describes whichever error the variant holds through that error's own errorDescription, so each
 * type it can hold must offer one. logDescription shortens the same text for the log.
 */
#include "processing/PostProcessingFailure.h"

QString PostProcessingFailure::localizedDescription() const
{
    return std::visit([](const auto& e) { return e.errorDescription(); }, m_value);
}

bool PostProcessingFailure::isCancellation() const
{
    // Null when another error type is held, which then counts as no cancellation.
    const auto* loading = as<URLLoadingError>();
    return loading && loading->code() == URLLoadingError::Code::cancelled;
}

QString PostProcessingFailure::logDescription() const
{
    const QString full = localizedDescription();
    // Counted in UTF-16 units, as is the total reported below.
    if (full.size() <= logDescriptionLimit)
        return full;
    // Cut between characters, not inside a surrogate pair.
    qsizetype cut = logDescriptionLimit;
    if (full.at(cut - 1).isHighSurrogate())
        --cut;
    return full.left(cut) + QStringLiteral("… (%1 characters in all)").arg(full.size());
}
