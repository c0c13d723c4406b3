/*
 * Turns the run list into the numbers and phrases that the home and history rows display. The
 * functions keep no state, and those that depend on the day take the current time and the zone as
 * arguments, so one caller can use the same moment for several of them. Whether a run counts as
 * failed is decided by its trimmed text: when that is empty, the quote skips the run and the
 * failure message applies.
 */
#include "mainwindow/HomeSummary.h"

#include "mainwindow/MainWindowText.h"

#include <QMap>

#include <algorithm>
#include <limits>

namespace HomeSummary {

using namespace MainWindowText;

int totalWords(const QList<PipelineHistoryItem>& items)
{
    int sum = 0;
    for (const PipelineHistoryItem& item : items)
        sum += wordCount(runText(item));
    return sum;
}

int todayWordCount(const QList<PipelineHistoryItem>& items, const QDateTime& now, const QTimeZone& zone)
{
    // Both sides are converted to the same zone before their dates are compared. A run at 22:30
    // UTC on 3 May belongs to 4 May in a zone three hours ahead.
    const QDate today = now.toTimeZone(zone).date();
    int sum = 0;
    for (const PipelineHistoryItem& item : items)
        if (item.timestamp().toTimeZone(zone).date() == today)
            sum += wordCount(runText(item));
    return sum;
}

QList<DayGroup> grouped(const QList<PipelineHistoryItem>& items, const QDateTime& now, const QTimeZone& zone)
{
    // The map sorts its keys by date, so walking it backwards yields the newest day first whatever
    // the order of the input.
    QMap<QDate, QList<PipelineHistoryItem>> byDay;
    for (const PipelineHistoryItem& item : items)
        byDay[item.timestamp().toTimeZone(zone).date()].append(item);

    const QDate today = now.toTimeZone(zone).date();
    QList<DayGroup> out;
    // The iterator steps back before it is read, because the end position holds no entry. With no
    // runs the loop does not start.
    for (auto it = byDay.constEnd(); it != byDay.constBegin();) {
        --it;
        const QDate day = it.key();
        const QDateTime dayStart = day.startOfDay(zone);
        DayGroup group;
        if (day == today) {
            group.label = QStringLiteral("Сегодня");
        } else if (day == today.addDays(-1)) {
            group.label = QStringLiteral("Вчера");
        } else {
            // Weekday names stop at six days back. If today is Friday the 10th, Saturday the 4th
            // is shown by its name, but the 3rd is a Friday too and would be ambiguous, so it gets
            // its date.
            const qint64 d = day.daysTo(today);
            group.label = d < 7 ? capitalizedWords(formatRu(dayStart, QStringLiteral("dddd"), zone))
                                : formatRu(dayStart, QStringLiteral("d MMMM"), zone);
        }
        group.stamp = formatRu(dayStart, QStringLiteral("dd.MM"), zone);
        group.items = it.value();
        // Runs with equal timestamps keep their order from the input.
        std::stable_sort(
            group.items.begin(), group.items.end(),
            [](const PipelineHistoryItem& a, const PipelineHistoryItem& b) { return a.timestamp() > b.timestamp(); });
        out.append(group);
    }
    return out;
}

std::optional<QString> latestQuote(const QList<PipelineHistoryItem>& items)
{
    // The newest run that has words to quote: a failed run left none.
    const auto withText = std::find_if(items.begin(), items.end(),
                                       [](const PipelineHistoryItem& item) { return !rowText(item).isEmpty(); });
    // The search takes the first match in list order, so the quote is the newest only if the
    // caller passes the list newest first.
    if (withText == items.end())
        return std::nullopt;
    const QString text = rowText(*withText);
    // Counting graphemes keeps a combined character from being cut in half. A text of 90 is quoted
    // whole; one of 91 becomes 88 and the ellipsis, so the cut drops at least three.
    if (graphemeCount(text) <= 90)
        return QStringLiteral("«") + text + QStringLiteral("»");
    return QStringLiteral("«") + graphemePrefix(text, 88) + QStringLiteral("…»");
}

QString greetingName(const QString& fullUserName)
{
    qsizetype start = 0;
    qsizetype end = fullUserName.size();
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && isBlank(fullUserName[start]))
        ++start;
    while (end > start && isBlank(fullUserName[end - 1]))
        --end;
    const QString name = fullUserName.mid(start, end - start);
    // Only spaces separate words here, and runs of them count as one. A blank name leaves no
    // pieces and returns the empty string.
    const QStringList pieces = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? name : pieces.first();
}

int appSwatchIndex(const QString& sourceApp)
{
    quint64 h = 0; // unsigned arithmetic wraps like the two's complement the hash asks for
    // For "ab" this gives 97, then 97 * 31 + 98 = 3105, and 3105 % 6 selects index 3. An empty
    // name stays at 0.
    for (char32_t scalar : sourceApp.toUcs4())
        h = h * 31u + quint64(scalar);
    const qint64 signedHash = qint64(h);
    if (signedHash == std::numeric_limits<qint64>::min())
        return int(h % 6); // |h| does not fit; any of the six will do
    // The remainder of a negative number is negative in C++, so the sign is dropped before it can
    // become an index.
    const qint64 magnitude = signedHash < 0 ? -signedHash : signedHash;
    return int(magnitude % 6);
}

int dictationsThisMonth(const QList<PipelineHistoryItem>& items, const QDateTime& now, const QTimeZone& zone)
{
    const QDate today = now.toTimeZone(zone).date();
    const QDateTime monthStart = QDate(today.year(), today.month(), 1).startOfDay(zone);
    // An invalid current time gives no month to compare with, and then every run is counted.
    if (!monthStart.isValid())
        return int(items.size());
    int count = 0;
    for (const PipelineHistoryItem& item : items)
        if (item.timestamp() >= monthStart)
            ++count;
    return count;
}

VoiceProfileProgress voiceProfileProgress(int runCount)
{
    // Seven runs give a progress of 0.7, 3 remaining with the word "раза", and 70 percent.
    // Progress stops at 1, but the remainder is not limited and turns negative above the
    // threshold.
    VoiceProfileProgress p;
    p.progress = std::min(double(runCount) / double(voiceProfileUnlockThreshold), 1.0);
    p.remaining = voiceProfileUnlockThreshold - runCount;
    p.word = pluralRu(p.remaining, QStringLiteral("раз"), QStringLiteral("раза"), QStringLiteral("раз"));
    p.percent = int(p.progress * 100);
    return p;
}

QString rowText(const PipelineHistoryItem& item)
{
    return trimmed(runText(item));
}

QString sourceApp(const PipelineHistoryItem& item)
{
    return item.contextAppName() ? *item.contextAppName() : QStringLiteral("—");
}

QString words(int n)
{
    return QString::number(n) + QLatin1Char(' ') +
           pluralRu(n, QStringLiteral("слово"), QStringLiteral("слова"), QStringLiteral("слов"));
}

std::optional<QString> failureText(const PipelineHistoryItem& item)
{
    // A status of "Error: timeout" is shown as "Не получилось: timeout". A status without that
    // prefix, or with nothing after it, yields the general message alone.
    if (!rowText(item).isEmpty())
        return std::nullopt;
    QString error = item.postProcessingStatus().trimmed();
    const QString prefix = QStringLiteral("Error:");
    if (!error.startsWith(prefix))
        return QStringLiteral("Не получилось");
    error = error.mid(prefix.size()).trimmed();
    return error.isEmpty() ? QStringLiteral("Не получилось") : QStringLiteral("Не получилось: ") + error;
}

} // namespace HomeSummary
