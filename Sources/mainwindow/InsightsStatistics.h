#pragma once

#include "history/PipelineHistoryItem.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

// The statistics tab's figures over the kept runs, computed anew on every call; the day
// of a run is its calendar day in `zone`. Pure; any thread.
struct InsightsStatistics {
    struct AppCount {
        QString name;
        int count = 0;
    };
    struct LanguageShare {
        QString label;
        double share = 0;
        QColor color;
    };

    int totalDictations = 0;
    int totalWords = 0;
    int totalCorrections = 0;
    int thisMonthCount = 0;
    double thisMonthRatio = 0;    // a fraction, not a percentage
    QList<AppCount> appBreakdown; // at most six, largest first
    int streak = 0;
    QList<QList<int>> heatmapValues;        // 12 columns of 7, oldest first
    QDate today;                            // the day of the map's bottom-right square
    QList<LanguageShare> languageBreakdown; // Russian, English, other; shares over 1 % only
    int estimatedMinutes = 0;

    static InsightsStatistics compute(const QList<PipelineHistoryItem>& items, const QDateTime& now,
                                      const QTimeZone& zone);

    // "день подряд", "дня подряд" or "дней подряд".
    static QString streakWord(int n);
    // The label of a heat-map row, whose bottom row (6) is `today`: "Пн", "Ср", "Пт" or
    // "Вс" for a row of that weekday, empty for the others, so labels and rows agree.
    static QString weekdayLabel(int row, const QDate& today);
    // The heat-map colour step for a day's run count.
    static QColor heatColor(int count);
    // N of "+N% за месяц", or the hint when no run is from this month.
    static QString monthHint(const InsightsStatistics& stats);
};
