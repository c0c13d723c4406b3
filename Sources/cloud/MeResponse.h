/*
 * Groups three records decoded from one JSON object; an empty optional means the service sent no
 * such part, not a failure.
 */
#pragma once

#include "cloud/SubscriptionInfo.h"
#include "cloud/UsageInfo.h"
#include "cloud/UserProfile.h"

class JsonReader;

// The signed-in user's profile, subscription and usage.
struct MeResponse {
    UserProfile user;
    std::optional<SubscriptionInfo> subscription;
    std::optional<UsageInfo> usage;

    static MeResponse decode(const JsonReader& reader);
    bool operator==(const MeResponse&) const = default;
};
