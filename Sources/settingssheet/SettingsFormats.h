#pragma once

#include <QDateTime>
#include <QString>

// The number and date texts of the account and plans sections.
namespace SettingsFormats {

// Minutes used: under 10 with one decimal and a point ("9.9", "10.0" for 9.96), else
// rounded half away from zero without grouping ("11" for 10.5). A value that is not
// finite or does not fit 64 bits after rounding reads "—".
QString usedMinutes(double minutes);
// "<used> из <limit> минут".
QString usageText(double usedMinutes, int limit);
// "<display name> · <minutes> минут в месяц".
QString humanPlan(const QString& planCode);
// The sentence on the plan card: "Использовано … из … минут диктовки в этом месяце. …".
QString currentUsageDescription(double usedMinutes, int limit);
// The date in the long Russian form ("15 декабря 2026 г."), in the user's time zone.
QString fullDate(const QDateTime& date);
// A whole number with the current locale's grouping ("1 490", "1,490").
QString groupedInteger(qint64 value);

} // namespace SettingsFormats
