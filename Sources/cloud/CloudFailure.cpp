/*
 * Asks the error held in the variant for its text or its kind.
 */
#include "cloud/CloudFailure.h"

QString CloudFailure::localizedDescription() const
{
    // Compiles only while every alternative of Value has errorDescription().
    return std::visit([](const auto& e) { return e.errorDescription(); }, m_value);
}

bool CloudFailure::isCancellation() const
{
    const auto* e = as<URLLoadingError>();
    return e && e->code() == URLLoadingError::Code::cancelled;
}

bool CloudFailure::isNotAuthenticated() const
{
    const auto* e = as<CloudAPIError>();
    return e && e->kind() == CloudAPIError::Kind::notAuthenticated;
}
