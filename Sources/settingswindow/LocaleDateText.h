#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

// Dates and times in the styles the settings window names, written by ICU for a locale
// (the user's time locale by default), in the local time zone, the date and the time
// joined by the locale's own pattern.
namespace LocaleDateText {
// The locale dates and times are written in: the one LC_ALL names, else LC_TIME, else
// LANG ("fr_FR.UTF-8" gives fr_FR), else the system's.
QLocale timeLocale();
QLocale timeLocaleFrom(const QByteArray& lcAll, const QByteArray& lcTime, const QByteArray& lang);
// A locale's date-time glue ("{1}, {0}", "{1} 'à' {0}") with the date and the time put in.
QString joinDateTime(const QString& glue, const QString& date, const QString& time);
// The abbreviated date and the shortened time: "15 дек. 2026 г., 23:09", "Dec 15, 2026, 11:09 PM".
QString abbreviatedDateShortTime(const QDateTime& when, const QLocale& locale = timeLocale());
// The numeric date and the standard time: "15.12.2026, 23:09:18", "12/15/2026, 11:09:18 PM",
// "15/12/2026 23:09:18", "2026/12/15 23:09:18".
QString numericDateStandardTime(const QDateTime& when, const QLocale& locale = timeLocale());
} // namespace LocaleDateText
