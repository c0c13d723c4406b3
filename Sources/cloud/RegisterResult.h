#pragma once

#include <QString>

class JsonReader;

// The answer to a new registration.
struct RegisterResult {
    bool needsVerification = false;
    QString email;

    static RegisterResult decode(const JsonReader& reader);
    bool operator==(const RegisterResult&) const = default;
};
