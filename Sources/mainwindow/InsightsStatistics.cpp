/*
 * Reduces the list of runs to the figures of the statistics tab, plus the words and colours that
 * present them. One pass over the runs fills the totals and two counts, by day and by application,
 * from which the month ratio, the application ranking, the streak and the heat map are then
 * derived. The small functions below turn single figures into text or a colour and keep no state.
 */
#include "mainwindow/InsightsStatistics.h"

#include "mainwindow/MainWindowText.h"
#include "ui/ZerbKorvelTheme.h"

#include <QHash>
#include <QSet>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using MainWindowText::runText;
using MainWindowText::wordCount;

InsightsStatistics InsightsStatistics::compute(const QList<PipelineHistoryItem>& items, const QDateTime& now,
                                               const QTimeZone& zone)
{
    InsightsStatistics s;
    const QDateTime localNow = now.toTimeZone(zone);
    const QDate today = localNow.date();
    s.today = today;

    s.totalDictations = int(items.size());
    QHash<QDate, int> perDay;
    QList<QString> appOrder;
    QHash<QString, int> perApp;
    qint64 russian = 0;
    qint64 english = 0;
    qint64 other = 0;
    for (const PipelineHistoryItem& item : items) {
        const QString& text = runText(item);
        s.totalWords += wordCount(text);
        s.totalCorrections += std::abs(wordCount(item.rawTranscript()) - wordCount(item.postProcessedTranscript()));
        // The run's day is taken in the same zone as today: 23:30 UTC counts for the next day in a
        // UTC+3 zone.
        const QDate day = item.timestamp().toTimeZone(zone).date();
        if (day.year() == today.year() && day.month() == today.month())
            ++s.thisMonthCount;
        ++perDay[day];
        const QString app = item.contextAppName() ? *item.contextAppName() : QStringLiteral("(другое)");
        // QHash iterates in no defined order, so appOrder keeps the order of first appearance;
        // with the stable sort below, applications with equal counts stay in that order.
        if (!perApp.contains(app))
            appOrder.append(app);
        ++perApp[app];
        // UCS-4 makes a surrogate pair one character. Digits, spaces and punctuation fall in no
        // group, so the shares are of letters only.
        for (char32_t c : text.toUcs4()) {
            if (c >= 0x0400 && c <= 0x04FF)
                ++russian;
            else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                ++english;
            else if (u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC))
                ++other;
        }
    }
    s.thisMonthRatio = s.totalDictations > 0 ? double(s.thisMonthCount) / double(s.totalDictations) : 0.0;

    for (const QString& app : appOrder)
        s.appBreakdown.append({app, perApp.value(app)});
    std::stable_sort(s.appBreakdown.begin(), s.appBreakdown.end(),
                     [](const AppCount& a, const AppCount& b) { return a.count > b.count; });
    if (s.appBreakdown.size() > 6)
        s.appBreakdown.resize(6);

    // A day is in perDay only if it has a run, so the walk back ends at the first gap: runs today,
    // yesterday and three days ago give 2, and no run today gives 0.
    for (QDate cursor = today; perDay.contains(cursor); cursor = cursor.addDays(-1))
        ++s.streak;

    // Columns are spans of seven days ending today, not calendar weeks. Both are built newest
    // first and then reversed, so [11][6] is today and [0][0] is 83 days earlier.
    for (int week = 0; week < 12; ++week) {
        QList<int> column;
        for (int d = 0; d < 7; ++d)
            column.append(perDay.value(today.addDays(-(week * 7 + d)), 0));
        std::reverse(column.begin(), column.end());
        s.heatmapValues.append(column);
    }
    std::reverse(s.heatmapValues.begin(), s.heatmapValues.end());

    const double total = double(russian + english + other);
    if (total >= 1) {
        const LanguageShare all[] = {
            {QStringLiteral("Русский"), double(russian) / total, ZerbKorvelTheme::terracottaDeep()},
            {QStringLiteral("Английский"), double(english) / total, ZerbKorvelTheme::gold()},
            {QStringLiteral("Другие"), double(other) / total, ZerbKorvelTheme::moss()},
        };
        for (const LanguageShare& share : all)
            if (share.share > 0.01)
                s.languageBreakdown.append(share);
    }

    // For 1000 words this is 727.27 / 60 = 12.12, cut to 12.
    const double minutes = double(s.totalWords) * 0.7272727272727273 / 60.0;
    s.estimatedMinutes = std::max(0, int(std::trunc(minutes)));
    return s;
}

// 11 to 14 are tested before the last digit, which would otherwise give 11 the form of 1. So 21
// takes "день", 22 "дня", and 11 and 25 "дней".
QString InsightsStatistics::streakWord(int n)
{
    const int mod100 = n % 100;
    const int mod10 = n % 10;
    if (mod100 >= 11 && mod100 <= 14)
        return QStringLiteral("дней подряд");
    if (mod10 == 1)
        return QStringLiteral("день подряд");
    if (mod10 >= 2 && mod10 <= 4)
        return QStringLiteral("дня подряд");
    return QStringLiteral("дней подряд");
}

// The row is wrapped into 0 to 6, negatives included, then shifted to -6 to 0 days from today. If
// today is a Friday, row 4 is Wednesday and gives "Ср".
QString InsightsStatistics::weekdayLabel(int row, const QDate& today)
{
    // Indexed by QDate::dayOfWeek(), Monday 1 to Sunday 7.
    static const char* const labels[] = {"", "Пн", "", "Ср", "", "Пт", "", "Вс"};
    const QDate day = today.addDays(((row % 7) + 7) % 7 - 6);
    return day.isValid() ? QString::fromUtf8(labels[day.dayOfWeek()]) : QString();
}

QColor InsightsStatistics::heatColor(int count)
{
    namespace T = ZerbKorvelTheme;
    if (count == 0)
        return T::paper3();
    if (count >= 1 && count <= 2)
        return T::withOpacity(T::terracottaSoft(), 0.55);
    if (count >= 3 && count <= 5)
        return T::terracottaSoft();
    if (count >= 6 && count <= 9)
        return T::terracotta();
    return T::terracottaDeep();
}

// The percentage is this month's part of all the runs, cut and not rounded: 3 of 8 gives "+37% за
// месяц".
QString InsightsStatistics::monthHint(const InsightsStatistics& stats)
{
    if (stats.thisMonthCount <= 0)
        return QStringLiteral("появится после диктовок");
    return QStringLiteral("+") + QString::number(int(std::trunc(stats.thisMonthRatio * 100.0))) +
           QStringLiteral("% за месяц");
}
