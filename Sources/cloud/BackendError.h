#pragma once

#include <QString>

#include <optional>

class JsonReader;

// The body of an answer whose status lies outside 200 to 299.
struct BackendError {
    std::optional<QString> error;
    std::optional<QString> message;

    static BackendError decode(const JsonReader& reader);
    bool operator==(const BackendError&) const = default;
};
