/*
 * Pins down the text helpers behind the main window: Russian plural forms, number and date
 * formats, word counts, trimming and the choice between a run's raw and cleaned text. The table
 * tests use non-fatal checks, so one run reports each failing row.
 */
#include "mainwindow/MainWindowText.h"
#include "MainWindowTestSupport.h"
#include "mainwindow/HomeSummary.h"

using namespace MainWindowText;

// 11 to 14 end in 1 to 4 yet take the many form, and 111 follows 11 where 101 follows 1; that is
// why one last digit is not enough. Negative numbers take the many form here: -21 is not treated
// like 21.
TEST(MainWindowText, PluralRuPicksTheFormByTheLastTwoDigits)
{
    const struct {
        qint64 n;
        const char* form;
    } cases[] = {{1, "слово"},  {21, "слово"},  {101, "слово"}, {2, "слова"},  {3, "слова"},  {4, "слова"},
                 {22, "слова"}, {104, "слова"}, {0, "слов"},    {5, "слов"},   {11, "слов"},  {12, "слов"},
                 {14, "слов"},  {20, "слов"},   {25, "слов"},   {111, "слов"}, {112, "слов"}, {114, "слов"},
                 {-1, "слов"},  {-2, "слов"},   {-21, "слов"}};
    for (const auto& c : cases)
        EXPECT_EQ(pluralRu(c.n, QStringLiteral("слово"), QStringLiteral("слова"), QStringLiteral("слов")),
                  QString::fromUtf8(c.form))
            << c.n;
}

TEST(MainWindowText, PluralDaysMatchesTheRenewalLine)
{
    const struct {
        qint64 n;
        const char* form;
    } cases[] = {{2, "дня"},   {4, "дня"},   {5, "дней"}, {11, "дней"}, {12, "дней"},
                 {14, "дней"}, {21, "день"}, {22, "дня"}, {31, "день"}, {111, "дней"}};
    for (const auto& c : cases)
        EXPECT_EQ(pluralDays(c.n), QString::fromUtf8(c.form)) << c.n;
}

// Rounding is to one decimal with halves going up: 10049 / 1000 = 10.049 shows 10,0K, 10050 shows
// 10,1K and 99999 becomes 100,0K. The short form is for positive numbers from 10000 on, so
// -1234567 stays written out.
TEST(MainWindowText, LargeNumbersAreThousandsWithACommaAboveNineThousandNineHundredNinetyNine)
{
    const struct {
        qint64 n;
        const char* text;
    } cases[] = {{0, "0"},          {999, "999"},         {1234, "1 234"},   {9999, "9 999"},
                 {10000, "10,0K"},  {10049, "10,0K"},     {10050, "10,1K"},  {12345, "12,3K"},
                 {99999, "100,0K"}, {2500000, "2500,0K"}, {-1234, "-1 234"}, {-1234567, "-1 234 567"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatLargeNumber(c.n), QString::fromUtf8(c.text)) << c.n;
}

// Newline, tab and no-break space join words, so two words on two lines count as one, and a lone
// newline counts as a word; runs of spaces make no empty words.
TEST(MainWindowText, WordsAreSeparatedBySpacesOnly)
{
    const struct {
        const char* text;
        int words;
    } cases[] = {
        {"", 0},   {"  два   слова  ", 2}, {"два\nслова", 1}, {"два\u00A0слова", 1}, {"два\tслова", 1}, {"\n", 1},
        {"   ", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(wordCount(QString::fromUtf8(c.text)), c.words) << c.text;
}

TEST(MainWindowText, TheRunTextIsTheCleanedTextUnlessItIsEmpty)
{
    const QDateTime t = QDateTime::currentDateTime();
    EXPECT_EQ(runText(MainWindowTests::run(t, "сырой", "чистый")), QStringLiteral("чистый"));
    EXPECT_EQ(runText(MainWindowTests::run(t, "сырой", "")), QStringLiteral("сырой"));
    // Whitespace counts as a cleaned text: it wins and trims to nothing.
    EXPECT_EQ(runText(MainWindowTests::run(t, "сырой", "   ")), QStringLiteral("   "));
    EXPECT_EQ(HomeSummary::rowText(MainWindowTests::run(t, "сырой", " \n ")), QString());
}

// Tab, em space and no-break space go from the ends, while a trailing carriage return and the
// double space inside are kept.
TEST(MainWindowText, TrimmingSpacesLeavesLineBreaks)
{
    EXPECT_EQ(trimmedSpaces(QString::fromUtf8("\t\u2003 альфа  бета \u00A0")), QString::fromUtf8("альфа  бета"));
    EXPECT_EQ(trimmedSpaces(QStringLiteral(" a\r")), QStringLiteral("a\r"));
    EXPECT_EQ(capitalizedWords(QString::fromUtf8("пятница · 7 марта 2025")),
              QString::fromUtf8("Пятница · 7 Марта 2025"));
}

TEST(MainWindowText, RussianDatesUseGenitiveMonthNames)
{
    const QTimeZone utc = QTimeZone::utc();
    EXPECT_EQ(formatRu(QDateTime(QDate(2026, 1, 1), QTime(10, 0), utc), QStringLiteral("d MMMM"), utc),
              QString::fromUtf8("1 января"));
    EXPECT_EQ(formatRu(QDateTime(QDate(2026, 2, 28), QTime(10, 0), utc), QStringLiteral("d MMMM"), utc),
              QString::fromUtf8("28 февраля"));
}
