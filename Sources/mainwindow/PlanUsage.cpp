/*
 * Turns raw account figures into the finished texts and bar fraction of the plan card. compute()
 * fills every field from its arguments alone, current time and zone included, so equal inputs give
 * equal results that can be compared to detect a change.
 */
#include "mainwindow/PlanUsage.h"

#include "cloud/PlanLimits.h"
#include "mainwindow/MainWindowText.h"

#include <algorithm>
#include <cmath>

PlanUsage PlanUsage::compute(const QString& planName, double usedMinutes, int monthlyMinutes,
                             const std::optional<QDateTime>& periodEnd, const QDateTime& now, const QTimeZone& zone)
{
    PlanUsage u;
    u.planLine = QStringLiteral("Тариф · ") + PlanLimits::displayName(planName);
    u.usedText = formatUsed(usedMinutes);
    // A negative allowance means unlimited; the bar then gets a fixed fill, as there is nothing to
    // divide by.
    u.unlimited = monthlyMinutes < 0;
    if (u.unlimited)
        u.progress = 0.15;
    else if (monthlyMinutes == 0)
        u.progress = 0;
    else
        u.progress = std::min(usedMinutes / double(monthlyMinutes), 1.0);
    // A NaN figure passes through std::min unchanged and is caught here.
    if (!std::isfinite(u.progress))
        u.progress = 0;
    u.allowanceText = u.unlimited ? QStringLiteral("минут · безлимит")
                                  : QStringLiteral("из ") + QString::number(monthlyMinutes) + QStringLiteral(" минут");
    if (periodEnd)
        u.resetLine = renewalLine(*periodEnd, now, zone);
    return u;
}

QString PlanUsage::formatUsed(double usedMinutes)
{
    if (!std::isfinite(usedMinutes))
        return QStringLiteral("—");
    if (usedMinutes < 10)
        return QString::number(usedMinutes, 'f', 1); // 'f' ignores the locale's decimal comma
    const double rounded = std::round(usedMinutes);
    // The limit lies just under 2^63, beyond which the cast to qint64 would be undefined.
    if (rounded >= 9.2e18)
        return QStringLiteral("—");
    return QString::number(qint64(rounded));
}

QString PlanUsage::renewalLine(const QDateTime& periodEnd, const QDateTime& now, const QTimeZone& zone)
{
    const double seconds = double(now.msecsTo(periodEnd)) / 1000.0;
    // A started day counts as a whole one: 30 hours give 108000 / 86400 = 1.25, so 2 days. An end
    // already past gives 0.
    const qint64 days = std::max<qint64>(0, qint64(std::ceil(seconds / 86400.0)));
    if (days == 0)
        return QStringLiteral("обновится сегодня");
    if (days == 1)
        return QStringLiteral("обновится завтра");
    return QStringLiteral("обновится через ") + QString::number(days) + QLatin1Char(' ') +
           MainWindowText::pluralDays(days) + QStringLiteral(" · ") +
           MainWindowText::formatRu(periodEnd, QStringLiteral("d MMMM"), zone);
}
