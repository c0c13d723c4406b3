/*
 * A plain usage record compared field by field, whose optionals keep a value that was not given
 * apart from a real zero.
 */
#pragma once

#include <QDateTime>

#include <optional>

class JsonReader;

// What the user consumed in the current period.
struct UsageInfo {
    std::optional<double> audioMinutesUsed;
    qint64 dictationsThisMonth = 0;
    std::optional<QDateTime> periodStart;
    std::optional<QDateTime> periodEnd;
    std::optional<QDateTime> monthStart;

    static UsageInfo decode(const JsonReader& reader);
    bool operator==(const UsageInfo&) const = default;
};
