/*
 * Checks the numbers, lists and labels of a statistics page against small histories whose results
 * can be worked out by hand. Tests place runs with daysBack() and pass them through stats(), which
 * calls InsightsStatistics::compute with a fixed moment and zone; they then read the fields of the
 * returned object. Functions for hints, colours and labels turn such results into what is
 * displayed and are tested directly or on a computed object. Each call to stats() starts from its
 * own list, so nothing accumulates between checks.
 */
#include "mainwindow/InsightsStatistics.h"
#include "MainWindowTestSupport.h"
#include "ui/ZerbKorvelTheme.h"

using MainWindowTests::run;

namespace {
// Used for the test data as well as for the computation, so that both place midnight at the same
// instant.
const QTimeZone kZone = MainWindowTests::moscow();
// Tuesday 2026-12-15 12:00 in Moscow.
QDateTime now()
{
    return QDateTime(QDate(2026, 12, 15), QTime(12, 0), kZone);
}
// A negative number of days gives a run in the future, which the streak and month tests rely on.
QDateTime daysBack(int days, QTime time = QTime(10, 0))
{
    return QDateTime(QDate(2026, 12, 15).addDays(-days), time, kZone);
}
InsightsStatistics stats(const QList<PipelineHistoryItem>& items)
{
    return InsightsStatistics::compute(items, now(), kZone);
}
// Adds up the whole grid, which exposes a run that landed in an unexpected cell as well as one
// that should have been left out.
int heatTotal(const InsightsStatistics& s)
{
    int sum = 0;
    for (const auto& column : s.heatmapValues)
        for (int v : column)
            sum += v;
    return sum;
}
} // namespace

TEST(InsightsStatistics, AnEmptyHistoryGivesZerosAndEmptyLists)
{
    const InsightsStatistics s = stats({});
    EXPECT_EQ(s.totalDictations, 0);
    EXPECT_EQ(s.totalWords, 0);
    EXPECT_EQ(s.totalCorrections, 0);
    EXPECT_EQ(s.thisMonthCount, 0);
    // With no runs the share would be 0 / 0, which is NaN in floating point; the result has to be
    // a plain zero.
    EXPECT_DOUBLE_EQ(s.thisMonthRatio, 0.0);
    EXPECT_TRUE(s.appBreakdown.isEmpty());
    EXPECT_TRUE(s.languageBreakdown.isEmpty());
    EXPECT_EQ(s.streak, 0);
    EXPECT_EQ(s.estimatedMinutes, 0);
    // The grid keeps its full size of 12 columns by 7 rows even without data, so code may index it
    // without checking for an empty history.
    ASSERT_EQ(s.heatmapValues.size(), 12);
    for (const auto& column : s.heatmapValues)
        EXPECT_EQ(column, QList<int>(7, 0));
    EXPECT_EQ(InsightsStatistics::monthHint(s), QString::fromUtf8("появится после диктовок"));
}

TEST(InsightsStatistics, WordsAndCorrectionsCompareRawAndCleanedAsStored)
{
    // Corrections are the absolute difference between the two word counts, whichever text is
    // longer. They use the cleaned text as stored: an empty one counts as 0 words, giving 3
    // corrections, while the word total falls back to the raw 3. Only spaces separate words, so
    // "x\ty" is one word against two in the raw text.
    const InsightsStatistics s = stats({run(daysBack(0), "один два три", ""),    // 3 words, 3 corrections
                                        run(daysBack(0), "a b c d", "a b"),      // 2 words, 2
                                        run(daysBack(0), "a b", "a b c d"),      // 4 words, 2
                                        run(daysBack(0), "  x   y  ", "x\ty")}); // 1 word, 1
    EXPECT_EQ(s.totalWords, 3 + 2 + 4 + 1);
    EXPECT_EQ(s.totalCorrections, 3 + 2 + 2 + 1);
}

TEST(InsightsStatistics, TheStreakEndsToday)
{
    const QDateTime midnight = QDate(2026, 12, 15).startOfDay(kZone);
    // The two runs are a second apart but on either side of midnight, so they make two days.
    EXPECT_EQ(stats({run(midnight, "a"), run(midnight.addSecs(-1), "b")}).streak, 2);
    EXPECT_EQ(stats({run(midnight.addSecs(-1), "b")}).streak, 0) << "no run today";
    // Counting stops at the first day without a run: two days back is empty, so the run three days
    // back adds nothing.
    EXPECT_EQ(stats({run(daysBack(0), "a"), run(daysBack(1), "b"), run(daysBack(3), "c")}).streak, 2);
    EXPECT_EQ(stats({run(daysBack(-1), "future")}).streak, 0);
}

TEST(InsightsStatistics, TheHeatMapEndsWithTodayBottomRight)
{
    // Twelve columns of seven rows hold days 0 to 83. Day 83 is 7·11 + 6, the top left cell, and
    // day 84 would need a thirteenth column.
    const InsightsStatistics s = stats({run(daysBack(0), "a"), run(daysBack(0), "b"), run(daysBack(1), "c"),
                                        run(daysBack(83), "d"), run(daysBack(84), "e")});
    EXPECT_EQ(s.heatmapValues[11][6], 2);
    EXPECT_EQ(s.heatmapValues[11][5], 1);
    EXPECT_EQ(s.heatmapValues[0][0], 1);
    EXPECT_EQ(heatTotal(s), 4) << "84 days back falls off the map";
    // Column c, row r is 7·(11 − c) + (6 − r) days back.
    EXPECT_EQ(stats({run(daysBack(7 * 3 + 4), "x")}).heatmapValues[8][2], 1);
}

TEST(InsightsStatistics, TheMonthCountUsesTheLocalCalendar)
{
    // 23:59 on the last day of November in Moscow is not this month, even though it is
    // a December instant nowhere.
    const QDateTime lastNovember(QDate(2026, 11, 30), QTime(23, 59), kZone);
    // The month is compared by calendar only, so the run three days ahead, on the 18th, counts as
    // well. Two of three runs give 66.67 percent, shown as 66.
    const InsightsStatistics s = stats({run(lastNovember, "a"), run(daysBack(0), "b"), run(daysBack(-3), "later")});
    EXPECT_EQ(s.thisMonthCount, 2);
    EXPECT_NEAR(s.thisMonthRatio, 2.0 / 3.0, 1e-12);
    EXPECT_EQ(InsightsStatistics::monthHint(s), QString::fromUtf8("+66% за месяц"));

    QList<PipelineHistoryItem> fifty;
    // 29 of 50 is 58 percent on paper, but 0.58 * 100 in double arithmetic falls just below 58,
    // and dropping the fraction leaves 57. Rounding or integer arithmetic would change the
    // displayed text.
    for (int i = 0; i < 50; ++i)
        fifty << run(i < 29 ? daysBack(0) : daysBack(40), "w");
    EXPECT_EQ(InsightsStatistics::monthHint(stats(fifty)), QString::fromUtf8("+57% за месяц"))
        << "truncated, not rounded";
}

TEST(InsightsStatistics, ApplicationsAreCountedLargestFirstAndCutAtSix)
{
    QList<PipelineHistoryItem> items;
    // F and G tie for the last of the six places. Only the count there is checked, so either of
    // them may be the one cut.
    const std::pair<const char*, int> apps[] = {{"A", 5}, {"B", 4}, {"C", 3}, {"D", 3}, {"E", 2}, {"F", 1}, {"G", 1}};
    for (const auto& [name, count] : apps)
        for (int i = 0; i < count; ++i)
            items << run(daysBack(0), "x", "", QString::fromLatin1(name));
    const InsightsStatistics s = stats(items);
    ASSERT_EQ(s.appBreakdown.size(), 6);
    EXPECT_EQ(s.appBreakdown[0].name, QStringLiteral("A"));
    EXPECT_EQ(s.appBreakdown[0].count, 5);
    EXPECT_EQ(s.appBreakdown[5].count, 1);

    const InsightsStatistics named = stats({run(daysBack(0), "x"), run(daysBack(0), "y", "", QString())});
    ASSERT_EQ(named.appBreakdown.size(), 2);
    QStringList names{named.appBreakdown[0].name, named.appBreakdown[1].name};
    // Both groups have one run, so their order is not fixed and the names are sorted before
    // comparing.
    names.sort();
    EXPECT_EQ(names, (QStringList{QString(), QString::fromUtf8("(другое)")})) << "an empty name is a group of its own";
}

TEST(InsightsStatistics, LanguageSharesCountScalarsByBlock)
{
    namespace T = ZerbKorvelTheme;
    // Five Latin and three Cyrillic letters give 5/8 and 3/8, the space being left out. Russian
    // comes first with the smaller share, so the list is not ordered by size.
    const InsightsStatistics mixed = stats({run(daysBack(0), "hello мир")});
    ASSERT_EQ(mixed.languageBreakdown.size(), 2);
    EXPECT_EQ(mixed.languageBreakdown[0].label, QString::fromUtf8("Русский"));
    EXPECT_DOUBLE_EQ(mixed.languageBreakdown[0].share, 0.375);
    EXPECT_EQ(mixed.languageBreakdown[0].color, T::terracottaDeep());
    EXPECT_DOUBLE_EQ(mixed.languageBreakdown[1].share, 0.625);

    // Ё counts as Russian, while é and ß go to the other letters, although their script is Latin.
    const InsightsStatistics other = stats({run(daysBack(0), "\u0401\u00E9\u00DF")});
    ASSERT_EQ(other.languageBreakdown.size(), 2);
    EXPECT_NEAR(other.languageBreakdown[0].share, 1.0 / 3.0, 1e-12);
    EXPECT_EQ(other.languageBreakdown[1].label, QString::fromUtf8("Другие"));

    EXPECT_EQ(stats({run(daysBack(0), "1234, ab!")}).languageBreakdown.size(), 1);
    // Digits, spaces and punctuation belong to no language, so nothing is left to divide by and
    // the list stays empty.
    EXPECT_TRUE(stats({run(daysBack(0), "12 34 !?")}).languageBreakdown.isEmpty());

    // One other letter in a hundred (exactly 1 %) is dropped; two stay.
    const QByteArray ninetyNine(99, 'a');
    // The two bytes are the UTF-8 form of the single letter é, so the total is 100 letters and not
    // 101.
    EXPECT_EQ(stats({run(daysBack(0), ninetyNine + "\xC3\xA9")}).languageBreakdown.size(), 1);
    const QByteArray ninetyEight(98, 'a');
    EXPECT_EQ(stats({run(daysBack(0), ninetyEight + "\xC3\xA9\xC3\xA9")}).languageBreakdown.size(), 2);
}

TEST(InsightsStatistics, MinutesSavedAreTruncated)
{
    // The step from 82 to 83 words marks the first full minute; rounding would already show 1 at
    // 82.
    const struct {
        int words;
        int minutes;
    } cases[] = {{82, 0}, {83, 1}, {1000, 12}};
    for (const auto& c : cases) {
        QStringList words;
        for (int i = 0; i < c.words; ++i)
            words << QStringLiteral("w");
        EXPECT_EQ(stats({run(daysBack(0), words.join(' '))}).estimatedMinutes, c.minutes) << c.words;
    }
}

TEST(InsightsStatistics, StreakWordsHeatColoursAndRowLabels)
{
    namespace T = ZerbKorvelTheme;
    // The last digit chooses the form, except that 11 to 14 take "дней". That exception looks at
    // the last two digits, so 112 follows 12 while 121 follows 1.
    const struct {
        int n;
        const char* word;
    } words[] = {{0, "дней подряд"},   {1, "день подряд"},  {3, "дня подряд"},   {11, "дней подряд"},
                 {12, "дней подряд"},  {14, "дней подряд"}, {21, "день подряд"}, {22, "дня подряд"},
                 {112, "дней подряд"}, {121, "день подряд"}};
    for (const auto& w : words)
        EXPECT_EQ(InsightsStatistics::streakWord(w.n), QString::fromUtf8(w.word)) << w.n;
    // Pins both sides of a step where it can: 2 still looks like 1 and 3 does not, 9 is below the
    // last step and 10 is on it.
    EXPECT_EQ(InsightsStatistics::heatColor(0), T::paper3());
    EXPECT_EQ(InsightsStatistics::heatColor(2), InsightsStatistics::heatColor(1));
    EXPECT_EQ(InsightsStatistics::heatColor(3), T::terracottaSoft());
    EXPECT_EQ(InsightsStatistics::heatColor(5), T::terracottaSoft());
    EXPECT_EQ(InsightsStatistics::heatColor(9), T::terracotta());
    EXPECT_EQ(InsightsStatistics::heatColor(10), T::terracottaDeep());
    EXPECT_EQ(InsightsStatistics::heatColor(20), T::terracottaDeep());
}

// The bottom row is today: each label names the weekday of its own row, whatever today is.
TEST(InsightsStatistics, WeekdayLabelsNameTheirRowsDays)
{
    struct Case {
        QDate today;
        QStringList labels; // top row first
    };
    // Monday, Wednesday, Friday and Sunday are named and the other days stay blank. Since today is
    // the last row, the names move with it, and Sunday and Monday can end up next to each other.
    const Case cases[] = {
        {QDate(2026, 12, 20), {"Пн", "", "Ср", "", "Пт", "", "Вс"}}, // a Sunday
        {QDate(2026, 12, 16), {"", "Пт", "", "Вс", "Пн", "", "Ср"}}, // a Wednesday
        {QDate(2026, 12, 14), {"", "Ср", "", "Пт", "", "Вс", "Пн"}}, // a Monday
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString());
        QStringList labels;
        for (int i = 0; i < 7; ++i)
            labels << InsightsStatistics::weekdayLabel(i, c.today);
        EXPECT_EQ(labels, c.labels);
        // The row labelled "Ср" holds a Wednesday's runs.
        const int wednesdayRow = int(labels.indexOf(QStringLiteral("Ср")));
        // Row i is 6 − i days back: for Sunday the 20th "Ср" is row 2, and four days back is
        // Wednesday the 16th.
        EXPECT_EQ(c.today.addDays(wednesdayRow - 6).dayOfWeek(), 3);
    }
    const InsightsStatistics s = InsightsStatistics::compute(
        {}, QDateTime(QDate(2026, 12, 16), QTime(10, 0), QTimeZone::utc()), QTimeZone::utc());
    EXPECT_EQ(s.today, QDate(2026, 12, 16));
}
