/*
 * Pins down the text rules for searching the history, splitting vocabulary and counting scratchpad
 * text by calling them directly, without building a widget or application state. Each test walks a
 * table of inputs with exact expected results and prints the input on failure, which identifies
 * the row.
 */
#include "mainwindow/TabTextRules.h"
#include "MainWindowTestSupport.h"

using MainWindowTests::run;

namespace {
// Raw transcripts serve as identifiers for the runs; keeping their order makes the comparisons
// check order as well as membership.
QStringList raws(const QList<PipelineHistoryItem>& items)
{
    QStringList out;
    for (const PipelineHistoryItem& item : items)
        out << item.rawTranscript();
    return out;
}
} // namespace

TEST(HistorySearch, MatchesLowerCasedSubstringsOfTheShownText)
{
    const QDateTime t = QDateTime::currentDateTime();
    // Arguments are time, raw text and cleaned text. Only the third run has no cleaned text, so it
    // alone is searched by its raw text.
    const QList<PipelineHistoryItem> items{run(t, "r1", "Привет, МИР"),   run(t, "r2", "Hello World"),
                                           run(t, "только сырой", ""),    run(t, "сырое слово", "чистое"),
                                           run(t, "r5", "два  пробела "), run(t, "r6", "Ёлка")};
    const struct {
        const char* query;
        QStringList expected;
    } cases[] = {
        {"", {"r1", "r2", "только сырой", "сырое слово", "r5", "r6"}},
        {"мир", {"r1"}},
        {"WORLD", {"r2"}},
        {"сыр", {"только сырой"}}, // a cleaned text hides its raw text
        {"  ", {"r5"}},            // spaces are a query like any other
        {"ла ", {"r5"}},           // the ends of the text take part
        {"ёлка", {"r6"}},
        {"елка", {}}, // no folding of diacritics
        {"нет такого", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raws(TabTextRules::filteredHistory(items, QString::fromUtf8(c.query))), c.expected) << c.query;
}

// Entries are trimmed, including tabs and no-break spaces, and empty ones dropped, while inner
// spacing and duplicates stay. A carriage return with line feed does not split: "один\r\nдва\nтри"
// yields two entries, not three.
TEST(VocabularyEntries, SplitsAtCommasSemicolonsAndLoneLineFeeds)
{
    const struct {
        const char* text;
        QStringList entries;
    } cases[] = {
        {"альфа, бета;  гамма\n\n, дельта", {"альфа", "бета", "гамма", "дельта"}},
        {" ,;\n ; , \n", {}},
        {"альфа\nальфа", {"альфа", "альфа"}},
        {"  Open  AI  ", {"Open  AI"}},
        {"один\r\nдва\r\nтри", {"один\r\nдва\r\nтри"}},
        {"один\r\nдва\nтри", {"один\r\nдва", "три"}},
        {"\tтаб\u00A0", {"таб"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TabTextRules::vocabularyEntries(QString::fromUtf8(c.text)), c.entries) << c.text;
    // Saving joins the split entries with a comma and a space; separators alone give an empty
    // string.
    EXPECT_EQ(TabTextRules::savedVocabulary(QString::fromUtf8("альфа, бета;  гамма\n\n, дельта")),
              QString::fromUtf8("альфа, бета, гамма, дельта"));
    EXPECT_EQ(TabTextRules::savedVocabulary(QStringLiteral(" ; ")), QString());
}

// Characters are counted as grapheme clusters, whitespace included. The thumb with its skin tone
// is one, so with the space and "ok" the count is 4, and "one\r\ntwo" is 3 + 1 + 3 = 7.
TEST(ScratchpadCounts, WordsBetweenWhitespaceAndCharactersAsSeen)
{
    const struct {
        QString text;
        int words;
        int chars;
    } cases[] = {
        {QString(), 0, 0},
        {QStringLiteral("a  b\n\nc"), 3, 7},
        {QStringLiteral("  \n \n"), 0, 5},
        {QStringLiteral("one\r\ntwo"), 2, 7},
        {QString::fromUtf8("\U0001F44D\U0001F3FD ok"), 1 + 1, 4},
        {QStringLiteral("1234567"), 1, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TabTextRules::scratchpadWordCount(c.text), c.words) << c.text.toStdString();
        EXPECT_EQ(TabTextRules::scratchpadCharCount(c.text), c.chars) << c.text.toStdString();
    }
}
