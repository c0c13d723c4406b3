#pragma once

#include <QString>

#include <optional>

class JsonReader;

// Why a login was refused with 403, read from the repeated login request.
struct LoginErrorDetail {
    std::optional<QString> error;
    std::optional<QString> message;
    std::optional<bool> needsVerification;
    std::optional<QString> email;

    static LoginErrorDetail decode(const JsonReader& reader);
    bool operator==(const LoginErrorDetail&) const = default;
};
