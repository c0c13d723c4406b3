#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

class PipelineHistoryItem;

// Text helpers shared by the main window's tabs. Pure; any thread.
namespace MainWindowText {

// The Russian noun form for n: `one` after 1, 21, 101…; `few` after 2–4, 22…; `many`
// after 0, 5–20, 11–14 and every negative n.
QString pluralRu(qint64 n, const QString& one, const QString& few, const QString& many);
// "день", "дня" or "дней" for n (remainders keep the sign of n).
QString pluralDays(qint64 n);
// Above 9999: thousands with one decimal, a comma and "K" (12,3K); below: digits grouped
// by threes with a plain space (1 234).
QString formatLargeNumber(qint64 n);
// Digits grouped by threes with a plain space, whatever the locale.
QString groupedDigits(qint64 n);

// The cleaned text unless it is empty (untrimmed test), else the raw text.
const QString& runText(const PipelineHistoryItem& item);
// Pieces between U+0020 only, empty ones dropped.
int wordCount(const QString& text);
// Trims white space and line breaks from both ends.
QString trimmed(const QString& text);
// Trims only the horizontal tab and the space separators (Zs) from both ends; line
// breaks stay.
QString trimmedSpaces(const QString& text);
// Number of user-perceived characters.
int graphemeCount(const QString& text);
// The first `count` user-perceived characters.
QString graphemePrefix(const QString& text, int count);
// Every word's first letter made upper case ("пятница, 5 марта" → "Пятница, 5 Марта").
QString capitalizedWords(const QString& text);
// A date in the "ru_RU" locale with a Qt date-time pattern, in the given zone.
QString formatRu(const QDateTime& time, const QString& pattern, const QTimeZone& zone);

} // namespace MainWindowText
