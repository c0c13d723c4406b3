#pragma once

#include "history/PipelineHistoryItem.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

// One day of runs on the home tab.
struct DayGroup {
    QString label;                    // "Сегодня", "Вчера", a weekday name or "d MMMM"
    QString stamp;                    // "dd.MM"
    QList<PipelineHistoryItem> items; // newest first
};

// The figures of the home tab, computed from the run list on every call; nothing is kept.
namespace HomeSummary {

inline constexpr int voiceProfileUnlockThreshold = 10;

// Word counts of every run's text, and of today's runs (untrimmed texts).
int totalWords(const QList<PipelineHistoryItem>& items);
int todayWordCount(const QList<PipelineHistoryItem>& items, const QDateTime& now, const QTimeZone& zone);
// The runs by calendar day in `zone`, newest day first.
QList<DayGroup> grouped(const QList<PipelineHistoryItem>& items, const QDateTime& now, const QTimeZone& zone);
// The newest run's trimmed text in guillemets, cut to 88 characters and "…" above 90.
std::optional<QString> latestQuote(const QList<PipelineHistoryItem>& items);
// The first word of the full user name (spaces and tabs trimmed); empty for a blank name.
QString greetingName(const QString& fullUserName);
// Index 0–5 into the app swatch palette, from a wrapping 64-bit hash of the name.
int appSwatchIndex(const QString& sourceApp);
// The runs at or after the first instant of the current month.
int dictationsThisMonth(const QList<PipelineHistoryItem>& items, const QDateTime& now, const QTimeZone& zone);

// The locked voice-profile card's figures for n runs.
struct VoiceProfileProgress {
    double progress = 0; // min(n / 10, 1)
    int remaining = 0;   // 10 − n
    QString word;        // "раз" or "раза" for `remaining`
    int percent = 0;     // truncated progress × 100
};
VoiceProfileProgress voiceProfileProgress(int runCount);

// The row texts of one run: the trimmed text, "—" without an app name, its word count.
QString rowText(const PipelineHistoryItem& item);
QString sourceApp(const PipelineHistoryItem& item);
// n and the word "слово" in its form for n ("3 слова").
QString words(int n);
// What a run without text shows in its row instead: that it failed, and its error when it
// recorded one ("Не получилось: …"). None for a run with text.
std::optional<QString> failureText(const PipelineHistoryItem& item);

} // namespace HomeSummary
