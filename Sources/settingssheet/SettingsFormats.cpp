/*
 * Turns minutes, plan codes, dates and prices into display text. usedMinutes is the shared base of
 * both usage sentences, so its rounding and its dash for unusable values apply to them too. Plan
 * names and limits come from PlanLimits.
 */
#include "settingssheet/SettingsFormats.h"

#include "cloud/PlanLimits.h"

#include <QLocale>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace SettingsFormats {

// The limit of 10 is tested before rounding. Negative values, however large, also take the
// one-decimal branch and so never reach the integer cast.
QString usedMinutes(double minutes)
{
    if (!std::isfinite(minutes))
        return QStringLiteral("—");
    if (minutes < 10)
        return QString::number(minutes, 'f', 1);
    const double rounded = std::round(minutes); // halves away from zero
    // qint64 ends near 9.22e18; stopping at 9.2e18 keeps the cast below within range.
    if (rounded >= 9.2e18)
        return QStringLiteral("—");
    return QString::number(qint64(rounded));
}

QString usageText(double used, int limit)
{
    return usedMinutes(used) + QStringLiteral(" из ") + QString::number(limit) + QStringLiteral(" минут");
}

QString humanPlan(const QString& planCode)
{
    return PlanLimits::displayName(planCode) + QStringLiteral(" · ") +
           QString::number(PlanLimits::monthlyAudioMinutes(planCode)) + QStringLiteral(" минут в месяц");
}

QString currentUsageDescription(double used, int limit)
{
    return QStringLiteral("Использовано ") + usedMinutes(used) + QStringLiteral(" из ") + QString::number(limit) +
           QStringLiteral(" минут диктовки в этом месяце. Тарификация по реальной длине аудио — короткие фразы "
                          "расходуют мало, длинные монологи — больше.");
}

QString fullDate(const QDateTime& date)
{
    // One formatter for the whole run; created on first use (thread-safe static).
    static const std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateInstance(icu::DateFormat::kLong, icu::Locale("ru_RU")));
    // An invalid date, or a formatter that could not be created, gives an empty string.
    if (!formatter || !date.isValid())
        return QString();
    icu::UnicodeString text;
    formatter->format(UDate(date.toMSecsSinceEpoch()), text);
    // ICU and Qt both store UTF-16, so the buffer can be read as QChar. The length is passed
    // because the buffer need not end in a null.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString groupedInteger(qint64 value)
{
    return QLocale().toString(value);
}

} // namespace SettingsFormats
