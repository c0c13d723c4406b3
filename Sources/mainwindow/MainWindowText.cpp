/*
 * Turns counts, transcripts and dates into the text the tabs show. The functions keep no state and
 * take all they need as arguments; formatLargeNumber leans on groupedDigits, and trimmedSpaces on
 * a local character test.
 */
#include "mainwindow/MainWindowText.h"

#include "history/PipelineHistoryItem.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <cmath>

namespace MainWindowText {

QString pluralRu(qint64 n, const QString& one, const QString& few, const QString& many)
{
    const qint64 mod100 = n % 100;
    const qint64 mod10 = n % 10;
    // The teens come first, since their last digit would mislead: 112 gives `many`, while 22 goes
    // on to `few`.
    if (mod100 >= 11 && mod100 <= 14)
        return many;
    if (mod10 == 1)
        return one;
    if (mod10 >= 2 && mod10 <= 4)
        return few;
    return many;
}

QString pluralDays(qint64 n)
{
    const qint64 mod10 = n % 10;
    const qint64 mod100 = n % 100;
    // A negative n leaves negative remainders, which match neither test and end at the last form.
    if (mod10 == 1 && mod100 != 11)
        return QStringLiteral("день");
    if (mod10 >= 2 && mod10 <= 4 && !(mod100 >= 12 && mod100 <= 14))
        return QStringLiteral("дня");
    return QStringLiteral("дней");
}

QString groupedDigits(qint64 n)
{
    // Built by hand: Qt's Russian group separator is a no-break space.
    const bool negative = n < 0;
    QString digits = QString::number(n);
    // The sign is dropped from the text, not by negating n, which would overflow for the smallest
    // qint64. It must not count as a digit either, or -123 would become "- 123".
    if (negative)
        digits.remove(0, 1);
    QString out;
    const qsizetype len = digits.size();
    for (qsizetype i = 0; i < len; ++i) {
        // A space goes in where a multiple of three digits remains: for 1234567 at i = 1 and i =
        // 4, giving "1 234 567".
        if (i > 0 && (len - i) % 3 == 0)
            out += QLatin1Char(' ');
        out += digits[i];
    }
    return negative ? QLatin1Char('-') + out : out;
}

QString formatLargeNumber(qint64 n)
{
    if (n > 9999) {
        // 12345 becomes 123.45, rounds to 123 and ends as 12.3, shown as "12,3K". There is no
        // larger unit, so a million reads "1000,0K".
        const double tenths = std::round(double(n) / 1000.0 * 10.0) / 10.0;
        return QString::number(tenths, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QLatin1Char('K');
    }
    return groupedDigits(n);
}

const QString& runText(const PipelineHistoryItem& item)
{
    return item.postProcessedTranscript().isEmpty() ? item.rawTranscript() : item.postProcessedTranscript();
}

int wordCount(const QString& text)
{
    // Line breaks and tabs do not separate, so "a\nb" counts as one word.
    return int(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

QString trimmed(const QString& text)
{
    return text.trimmed();
}

namespace {
bool isSpaceSeparator(QChar c)
{
    // The category also takes in the no-break space.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}
} // namespace

QString trimmedSpaces(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceSeparator(text[start]))
        ++start;
    while (end > start && isSpaceSeparator(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder returns -1 past the end, which stops the count; empty text gives 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString graphemePrefix(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype pos = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // A count beyond the text returns all of it; zero or less returns an empty string.
        if (next < 0)
            break;
        pos = next;
    }
    return text.left(pos);
}

QString capitalizedWords(const QString& text)
{
    QString out = text;
    bool atWordStart = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        // A digit also opens a word, so "5th" stays as it is, while a letter after a hyphen is
        // raised.
        if (c.isLetterOrNumber()) {
            if (atWordStart)
                out[i] = c.toUpper();
            atWordStart = false;
        } else {
            atWordStart = true;
        }
    }
    return out;
}

QString formatRu(const QDateTime& time, const QString& pattern, const QTimeZone& zone)
{
    // Converted to the zone first, since the pattern prints the clock fields of the time it is
    // given.
    return QLocale(QStringLiteral("ru_RU")).toString(time.toTimeZone(zone), pattern);
}

} // namespace MainWindowText
