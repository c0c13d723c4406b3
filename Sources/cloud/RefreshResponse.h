#pragma once

#include <QString>

class JsonReader;

// The answer of the token refresh.
struct RefreshResponse {
    QString accessToken;

    static RefreshResponse decode(const JsonReader& reader);
    bool operator==(const RefreshResponse&) const = default;
};
