#include "processing/PostProcessingFailure.h"

QString PostProcessingFailure::localizedDescription() const
{
    return std::visit([](const auto& e) { return e.errorDescription(); }, m_value);
}

bool PostProcessingFailure::isCancellation() const
{
    const auto* loading = as<URLLoadingError>();
    return loading && loading->code() == URLLoadingError::Code::cancelled;
}
