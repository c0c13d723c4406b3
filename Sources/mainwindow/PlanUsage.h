#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

// What the sidebar's plan card shows, from the account figures and the current time.
struct PlanUsage {
    QString planLine;      // "Тариф · Pro"
    QString usedText;      // "9.9", "10", "1235"
    QString allowanceText; // "из 200 минут" or "минут · безлимит"
    std::optional<QString> resetLine;
    double progress = 0; // the bar's fill fraction, not clamped below
    bool unlimited = false;

    bool operator==(const PlanUsage&) const = default;

    static PlanUsage compute(const QString& planName, double usedMinutes, int monthlyMinutes,
                             const std::optional<QDateTime>& periodEnd, const QDateTime& now, const QTimeZone& zone);
    // One decimal below 10, else the whole number (halves away from zero); "—" for a
    // figure that is not finite or does not fit 64 bits.
    static QString formatUsed(double usedMinutes);
    // "обновится сегодня", "обновится завтра" or "обновится через N дней · d MMMM".
    static QString renewalLine(const QDateTime& periodEnd, const QDateTime& now, const QTimeZone& zone);
};
