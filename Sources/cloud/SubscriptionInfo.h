#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class JsonReader;

// The user's plan as the service last reported it.
struct SubscriptionInfo {
    QString plan;
    QString status;
    std::optional<QDateTime> currentPeriodStart;
    std::optional<QDateTime> currentPeriodEnd;
    std::optional<bool> cancelAtPeriodEnd;

    static SubscriptionInfo decode(const JsonReader& reader);
    bool operator==(const SubscriptionInfo&) const = default;
};
