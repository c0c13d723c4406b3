#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// Dates and times in the styles the settings window names, written by ICU for a locale
// (the user's by default), in the local time zone.
namespace LocaleDateText {
// The abbreviated date and the shortened time: "15 дек. 2026 г., 23:09", "Dec 15, 2026, 11:09 PM".
QString abbreviatedDateShortTime(const QDateTime& when, const QLocale& locale = QLocale());
// The numeric date and the standard time: "15.12.2026, 23:09:18", "12/15/2026, 11:09:18 PM".
QString numericDateStandardTime(const QDateTime& when, const QLocale& locale = QLocale());
} // namespace LocaleDateText
