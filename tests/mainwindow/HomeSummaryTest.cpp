/*
 * Checks the figures and texts that a home page derives from the dictation history, without
 * creating a widget. Most tests build history items with run(), place them in time with at() and
 * hand them to HomeSummary functions; where days matter, a fixed reference moment and a time zone
 * go along, so the machine's clock and zone play no part. The other tests feed plain values such
 * as names and run counts. Expected values are written out as constants, and no state passes from
 * one test to the next.
 */
#include "mainwindow/HomeSummary.h"
#include "MainWindowTestSupport.h"
#include "mainwindow/MainWindowEnvironment.h"

using MainWindowTests::run;

namespace {
// Friday 2026-12-18 15:00 in Moscow.
QDateTime now()
{
    return QDateTime(QDate(2026, 12, 18), QTime(15, 0), MainWindowTests::moscow());
}
// Counts back in calendar days from the same date as now(), so the two must be changed together.
// at(1, 23, 59) is yesterday although it lies only 15 hours and 1 minute before now().
QDateTime at(int daysBack, int hour, int minute = 0, const QTimeZone& zone = MainWindowTests::moscow())
{
    return QDateTime(QDate(2026, 12, 18).addDays(-daysBack), QTime(hour, minute), zone);
}
} // namespace

TEST(HomeSummary, AnEmptyHistoryHasNoGroupsNoQuoteAndNoWords)
{
    EXPECT_EQ(HomeSummary::totalWords({}), 0);
    EXPECT_EQ(HomeSummary::todayWordCount({}, now(), MainWindowTests::moscow()), 0);
    EXPECT_TRUE(HomeSummary::grouped({}, now(), MainWindowTests::moscow()).isEmpty());
    EXPECT_FALSE(HomeSummary::latestQuote({}).has_value());
    EXPECT_EQ(HomeSummary::dictationsThisMonth({}, now(), MainWindowTests::moscow()), 0);
}

TEST(HomeSummary, DaysAreLabelledByDistanceAndSortedNewestFirst)
{
    // Neither the days nor the two runs of today are in the expected order here, so the result
    // depends on sorting. Two and six days back give a weekday name; seven days back is a Friday
    // like today, and gets a date instead.
    const QList<PipelineHistoryItem> items{run(at(0, 9), "утро"),       run(at(0, 14), "день"),
                                           run(at(1, 23, 59), "вчера"), run(at(6, 12), "неделя"),
                                           run(at(7, 12), "семь"),      run(at(2, 0, 1), "позавчера")};
    const QList<DayGroup> groups = HomeSummary::grouped(items, now(), MainWindowTests::moscow());
    QStringList labels;
    QStringList stamps;
    for (const DayGroup& g : groups) {
        labels << g.label;
        stamps << g.stamp;
    }
    EXPECT_EQ(labels, (QStringList{"Сегодня", "Вчера", "Среда", "Суббота", "11 декабря"}));
    EXPECT_EQ(stamps, (QStringList{"18.12", "17.12", "16.12", "12.12", "11.12"}));
    ASSERT_EQ(groups.first().items.size(), 2);
    EXPECT_EQ(groups.first().items[0].rawTranscript(), QStringLiteral("день")) << "newest first within a day";
}

TEST(HomeSummary, TheDayOfARunFollowsTheTimeZone)
{
    // 21:30 UTC on the 17th is already the 18th in Moscow, still the 17th in New York.
    const QDateTime late(QDate(2026, 12, 17), QTime(21, 30), QTimeZone::utc());
    // The run falls at 00:30 on the 18th in Moscow but at 16:30 on the 17th in New York, so both
    // the label and today's count have to follow the zone passed in.
    const QList<PipelineHistoryItem> items{run(late, "один два три")};
    EXPECT_EQ(HomeSummary::grouped(items, now(), MainWindowTests::moscow()).first().label, QStringLiteral("Сегодня"));
    EXPECT_EQ(HomeSummary::todayWordCount(items, now(), MainWindowTests::moscow()), 3);
    const QDateTime nyNow = now().toTimeZone(MainWindowTests::newYork()); // 07:00 on the 18th there
    EXPECT_EQ(HomeSummary::grouped(items, nyNow, MainWindowTests::newYork()).first().label, QStringLiteral("Вчера"));
    EXPECT_EQ(HomeSummary::todayWordCount(items, nyNow, MainWindowTests::newYork()), 0);
}

TEST(HomeSummary, WordTotalsCountUntrimmedTexts)
{
    // An empty cleaned text falls back to the raw one, giving 2 words; otherwise the cleaned text
    // wins, giving 3 for the second run. That run is yesterday's, so today's count leaves out its
    // 3.
    const QList<PipelineHistoryItem> items{run(at(0, 10), "сырой текст", ""),
                                           run(at(1, 10), "не считается", "три слова тут"), run(at(0, 11), "x", "\n")};
    EXPECT_EQ(HomeSummary::totalWords(items), 2 + 3 + 1);
    EXPECT_EQ(HomeSummary::todayWordCount(items, now(), MainWindowTests::moscow()), 2 + 1);
}

TEST(HomeSummary, TheQuoteIsCutAfterNinetyCharacters)
{
    // The limit counts what a reader sees as characters: 89 letters plus an accented e make 90,
    // though QString holds 91 units. Cutting by size() would shorten this quote.
    const QString ninety = QString(89, QLatin1Char('a')) + QString::fromUtf8("e\u0301"); // a combining mark: one
    ASSERT_EQ(ninety.size(), 91);
    EXPECT_EQ(HomeSummary::latestQuote({run(at(0, 10), "\n " + ninety.toUtf8() + " \n")}),
              QStringLiteral("«") + ninety + QStringLiteral("»"));
    // One character over the limit: the quote keeps 88 letters and ends in an ellipsis, so the cut
    // text is shorter than the limit itself.
    const QString ninetyOne = QString(91, QChar(0x0436));
    EXPECT_EQ(HomeSummary::latestQuote({run(at(0, 10), ninetyOne.toUtf8())}),
              QStringLiteral("«") + QString(88, QChar(0x0436)) + QStringLiteral("…»"));
    // A cleaned text of blanks is not the same as an empty one: it does not fall back to "raw".
    EXPECT_EQ(HomeSummary::latestQuote({run(at(0, 10), "raw", "   ")}), std::nullopt) << "nothing to quote";
}

namespace {
// Takes the fields of a run without text, sets the status and builds a new item from them.
PipelineHistoryItem failed(const QDateTime& timestamp, const QString& status)
{
    PipelineHistoryItem::Fields f = run(timestamp, QString()).fields();
    f.postProcessingStatus = status;
    return PipelineHistoryItem(f);
}
} // namespace

// A failed run leaves no text: its row says that it failed, and the quote is the newest
// run that has words.
TEST(HomeSummary, FailedRunsShowTheirErrorAndAreNotQuoted)
{
    struct Case {
        PipelineHistoryItem item;
        std::optional<QString> shown;
    };
    // Missing text makes a run a failure, even with a null status. The status only supplies the
    // reason after "Error:", and a blank reason drops the colon too.
    const Case cases[] = {
        {failed(at(0, 10), QStringLiteral("Error: upload failed")), QStringLiteral("Не получилось: upload failed")},
        {failed(at(0, 10), QStringLiteral("Error:  ")), QStringLiteral("Не получилось")},
        {failed(at(0, 10), QString()), QStringLiteral("Не получилось")},
        {run(at(0, 10), "слова есть"), std::nullopt},
        {run(at(0, 10), "raw", "  "), QStringLiteral("Не получилось")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.postProcessingStatus().toStdString());
        EXPECT_EQ(HomeSummary::failureText(c.item), c.shown);
    }
    // The search has to pass over both the failed run and the blank one before it finds words in
    // the third.
    const QList<PipelineHistoryItem> newestFirst{failed(at(0, 12), QStringLiteral("Error: upload failed")),
                                                 run(at(0, 11), "  "), run(at(0, 10), "последняя фраза")};
    EXPECT_EQ(HomeSummary::latestQuote(newestFirst), QStringLiteral("«последняя фраза»"));
    EXPECT_EQ(HomeSummary::latestQuote({failed(at(0, 12), QStringLiteral("Error: x"))}), std::nullopt);
}

TEST(HomeSummary, GreetingNameIsTheFirstWord)
{
    EXPECT_EQ(HomeSummary::greetingName(QString::fromUtf8("  Анна Петрова ")), QString::fromUtf8("Анна"));
    EXPECT_EQ(HomeSummary::greetingName(QStringLiteral("\t ")), QString());
    EXPECT_EQ(HomeSummary::greetingName(QString()), QString());
}

TEST(HomeSummary, AnAccountWithoutAFullNameIsGreetedByItsLoginName)
{
    // The name is what stands before the first comma; when that is empty or blank, as in "  ,room
    // 4", the login name takes its place.
    struct Case {
        const char* gecos;
        const char* expected;
    };
    for (const Case& c :
         {Case{"Анна Петрова,,,", "Анна Петрова"}, Case{"", "anna"}, Case{",,,", "anna"}, Case{"  ,room 4", "anna"}}) {
        const QString full = MainWindowEnvironment::fullUserNameOf(QString::fromUtf8(c.gecos), QStringLiteral("anna"));
        EXPECT_EQ(full, QString::fromUtf8(c.expected)) << c.gecos;
        EXPECT_FALSE(HomeSummary::greetingName(full).isEmpty()) << c.gecos;
    }
}

TEST(HomeSummary, SwatchIndicesComeFromTheNameHash)
{
    EXPECT_EQ(HomeSummary::appSwatchIndex(QString::fromUtf8("—")), 4);
    EXPECT_EQ(HomeSummary::appSwatchIndex(QString()), 0);
    EXPECT_EQ(HomeSummary::appSwatchIndex(QStringLiteral("Telegram")), 1);
    // A long name overflows the hash many times and still lands on the palette.
    const int index = HomeSummary::appSwatchIndex(QString(500, QChar(0x10FF)));
    // The lower bound matters because the remainder of a negative number is negative in C++: a
    // hash that wrapped below zero could give an index before the palette.
    EXPECT_GE(index, 0);
    EXPECT_LT(index, 6);
}

TEST(HomeSummary, TheLockedProfileCountsDownToTen)
{
    // The word agrees with the runs still to go, not with those done: 8 runs leave 2 and need
    // "раза", while 3 runs leave 7 and need "раз".
    const struct {
        int runs;
        int remaining;
        const char* word;
        int percent;
    } cases[] = {{0, 10, "раз", 0}, {3, 7, "раз", 30}, {5, 5, "раз", 50}, {8, 2, "раза", 80}, {9, 1, "раз", 90}};
    for (const auto& c : cases) {
        const auto p = HomeSummary::voiceProfileProgress(c.runs);
        EXPECT_EQ(p.remaining, c.remaining) << c.runs;
        EXPECT_EQ(p.word, QString::fromUtf8(c.word)) << c.runs;
        EXPECT_EQ(p.percent, c.percent) << c.runs;
    }
    // Progress stops at 1.0 past the tenth run; 14 / 10 would give 1.4.
    EXPECT_DOUBLE_EQ(HomeSummary::voiceProfileProgress(14).progress, 1.0);
}

TEST(HomeSummary, ThisMonthStartsAtItsFirstInstant)
{
    // Midnight on the 1st belongs to December and the second before it to November, so "a" and "c"
    // count and "b" does not.
    const QDateTime first = QDate(2026, 12, 1).startOfDay(MainWindowTests::moscow());
    const QList<PipelineHistoryItem> items{run(first, "a"), run(first.addSecs(-1), "b"), run(at(0, 1), "c")};
    EXPECT_EQ(HomeSummary::dictationsThisMonth(items, now(), MainWindowTests::moscow()), 2);
}
