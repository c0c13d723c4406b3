#pragma once

#include "cloud/SubscriptionInfo.h"
#include "cloud/UserProfile.h"

class JsonReader;

// The session that a login or an e-mail verification opens.
struct AuthResult {
    QString accessToken;
    QString refreshToken;
    UserProfile user;
    std::optional<SubscriptionInfo> subscription;

    static AuthResult decode(const JsonReader& reader);
    bool operator==(const AuthResult&) const = default;
};
