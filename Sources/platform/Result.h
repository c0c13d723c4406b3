/*
 * Carries either a value or an error message out of a call without throwing. Callers test the
 * result before they take the value; the form for void has no value to test and keeps a flag
 * instead.
 */
#pragma once

#include <QString>

#include <optional>
#include <utility>

// The outcome of a platform call that can fail: a value, or a message saying why not.
template <typename T>
class Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    static Result failure(QString message)
    {
        Result r;
        r.m_error = std::move(message);
        return r;
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // The optional is dereferenced unchecked, so calling this on a failure is undefined behaviour.
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    const QString& error() const { return m_error; }

private:
    Result() = default;
    std::optional<T> m_value;
    QString m_error;
};

template <>
class Result<void> {
public:
    Result() = default;
    static Result success() { return Result(); }
    static Result failure(QString message)
    {
        Result r;
        r.m_failed = true;
        r.m_error = std::move(message);
        return r;
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString& error() const { return m_error; }

private:
    // Separate from the message, so a failure with an empty text still counts as one.
    bool m_failed = false;
    QString m_error;
};

using Status = Result<void>;
