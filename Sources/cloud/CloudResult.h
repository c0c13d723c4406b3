/*
 * Carries the outcome of a cloud operation, a value or a CloudFailure, to the completion that
 * receives it. Callers test ok() first and then read only the side that is present.
 */
#pragma once

#include "cloud/CloudFailure.h"

#include <functional>
#include <optional>
#include <variant>

// The outcome of a cloud operation: a value or the failure that stopped it.
template <typename T> class CloudResult {
public:
    CloudResult(T value) : m_value(std::move(value)) {}
    CloudResult(CloudFailure failure) : m_value(std::move(failure)) {}
    // Exists only for types CloudFailure can be built from. It lets a callback pass
    // CloudAPIError::notAuthenticated() directly, which would otherwise need two user-defined
    // conversions in a row.
    template <typename E, typename = decltype(CloudFailure(std::declval<E>()))>
    CloudResult(E error) : m_value(CloudFailure(std::move(error)))
    {
    }

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Throws std::bad_variant_access when the result is a failure.
    const T& value() const { return std::get<0>(m_value); }
    T& value() { return std::get<0>(m_value); }
    const CloudFailure& failure() const { return std::get<1>(m_value); }

private:
    std::variant<T, CloudFailure> m_value;
};

template <> class CloudResult<void> {
public:
    CloudResult() = default;
    CloudResult(CloudFailure failure) : m_failure(std::move(failure)) {}
    template <typename E, typename = decltype(CloudFailure(std::declval<E>()))>
    CloudResult(E error) : m_failure(CloudFailure(std::move(error)))
    {
    }
    static CloudResult success() { return {}; }

    bool ok() const { return !m_failure.has_value(); }
    explicit operator bool() const { return ok(); }
    // Requires !ok(): reading an empty optional is undefined behaviour, it does not throw.
    const CloudFailure& failure() const { return *m_failure; }

private:
    std::optional<CloudFailure> m_failure;
};

// Completions of asynchronous cloud operations; always called on the main thread.
template <typename T> using CloudCompletion = std::function<void(CloudResult<T>)>;
