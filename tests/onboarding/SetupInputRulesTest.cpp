/*
 * Checks the text rules behind the setup's input fields as plain functions from text to result,
 * without a widget. The trimming, counting and digit-picking rules are tested first, then the code
 * entry, which takes the six cells, the edited index and the new text and returns the cells with
 * what to do next. Tables hold the cases, and non-ASCII input is written as escapes so that
 * invisible characters can be seen.
 */
#include "onboarding/SetupInputRules.h"

#include <gtest/gtest.h>

#include <optional>

using namespace SetupInputRules;

namespace {

TEST(SetupInputRules, TrimsOnlyWhatEachRuleNames)
{
    // Each text has two expected results because the rules differ only on line breaks: the first
    // stops at one, the second removes it as well.
    struct Case {
        const char16_t* text;
        const char16_t* whitespace;
        const char16_t* whitespaceAndNewlines;
    };
    const Case cases[] = {
        {u"  anna@example.ru\t", u"anna@example.ru", u"anna@example.ru"},
        {u"\u00A0\u2003a b\u3000", u"a b", u"a b"}, // space separators of other widths
        {u"\n\r", u"\n\r", u""},                    // line breaks only: kept by the first rule
        {u" \u2028x\u0085 ", u"\u2028x\u0085", u"x"},
        {u"\u200Bx", u"\u200Bx", u"\u200Bx"}, // a zero-width space is not white space
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(trimmingWhitespace(text), QString::fromUtf16(c.whitespace));
        EXPECT_EQ(trimmingWhitespaceAndNewlines(text), QString::fromUtf16(c.whitespaceAndNewlines));
    }
}

TEST(SetupInputRules, CountsUserPerceivedCharacters)
{
    EXPECT_EQ(characterCount(QStringLiteral("1234567")), 7);
    // An e with a combining accent is two code units but one character, so these 14 units count as
    // 7.
    EXPECT_EQ(characterCount(QString::fromUtf16(u"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301")), 7);
    // Eight family emoji joined with ZWJ are eight characters, though many code units.
    const QString family = QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // One family is three emoji of two units each plus two joiners, 8 units in all; eight of them
    // are 64 units and still 8 characters.
    EXPECT_EQ(characterCount(family.repeated(8)), 8);
    EXPECT_EQ(characterCount(QString::fromUtf16(u"\U0001F600").repeated(8)), 8);
}

TEST(SetupInputRules, NumericCharactersOfAnyScript)
{
    EXPECT_EQ(numericCharacters(QStringLiteral("12 3-a4")), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(
        numericCharacters(QString::fromUtf16(u"\u0661\u0662x\u0967")),
        (QStringList{QString::fromUtf16(u"\u0661"), QString::fromUtf16(u"\u0662"), QString::fromUtf16(u"\u0967")}));
    // Numeric is wider than decimal digits: a fraction and a circled number count too.
    EXPECT_EQ(numericCharacters(QString::fromUtf16(u"\u00BD\u2460")).size(), 2); // ½ and ①
    EXPECT_TRUE(numericCharacters(QStringLiteral("abc-+ ")).isEmpty());
}

const QStringList kEmpty(6, QString());

// Turns a picture of the row into cells, with _ for an empty one: "1_3456" gives six cells, the
// second of them empty.
QStringList cells(const char* digits)
{
    QStringList result;
    for (const char* p = digits; *p; ++p)
        result.append(*p == '_' ? QString() : QString(QLatin1Char(*p)));
    return result;
}

TEST(SetupInputRules, CodeEntryTable)
{
    using Focus = std::optional<std::optional<int>>;
    struct Case {
        const char* name;
        QStringList before;
        int index;
        QString text;
        QStringList after;
        // Three outcomes: nullopt leaves the focus where it is, an empty inner value takes it off
        // the cells, and a number moves it to that cell.
        Focus focus;
        // True once all six cells are filled, whether by a paste or by one digit. With "1_3456",
        // typing 2 into cell 1 completes the code and still moves the focus to cell 2.
        bool submit;
        bool clearsError;
    };
    const Case cases[] = {
        {"a digit moves on", kEmpty, 0, "7", cells("7_____"), std::optional<int>(1), false, true},
        {"a letter is dropped", kEmpty, 0, "x", kEmpty, std::nullopt, false, true},
        {"deleting keeps the focus", cells("7_____"), 0, "", kEmpty, std::nullopt, false, true},
        {"the last cell keeps the focus and sends", cells("12345_"), 5, "6", cells("123456"), std::nullopt, true, true},
        {"a new first character replaces", cells("4_____"), 0, "94", cells("9_____"), std::optional<int>(1), false,
         true},
        {"typed after the old one keeps it", cells("4_____"), 0, "49", cells("4_____"), std::optional<int>(1), false,
         true},
        {"five pasted digits keep the first", kEmpty, 0, "12345", cells("1_____"), std::optional<int>(1), false, true},
        {"a pasted code with a space spreads", kEmpty, 2, "123 456", cells("123456"), std::optional<int>(), true,
         false},
        {"letters and further digits around", kEmpty, 4, "code: 98-76-54-32", cells("987654"), std::optional<int>(),
         true, false},
        {"a paste onto a digit uses the combined text", cells("7_____"), 0, "7123456", cells("712345"),
         std::optional<int>(), true, false},
        {"a filled cell elsewhere completes the code", cells("1_3456"), 1, "2", cells("123456"), std::optional<int>(2),
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Six or more digits in the text fill the row from cell 0, whatever the index: "123 456"
        // typed into cell 2 gives 123456. With fewer, only the first digit is used, so "12345"
        // leaves just 1.
        const CodeEntry entry = applyCodeEntry(c.before, c.index, c.text);
        EXPECT_EQ(entry.cells, c.after);
        EXPECT_EQ(entry.focus, c.focus);
        EXPECT_EQ(entry.submit, c.submit);
        EXPECT_EQ(entry.clearsError, c.clearsError);
    }
}

TEST(SetupInputRules, CodeEntryTakesDigitsOfOtherScripts)
{
    const CodeEntry entry = applyCodeEntry(kEmpty, 0, QString::fromUtf16(u"\u0663"));
    // The digit is kept in its own script and not turned into an ASCII 3.
    EXPECT_EQ(entry.cells.value(0), QString::fromUtf16(u"\u0663"));
    EXPECT_EQ(entry.focus, std::optional<std::optional<int>>(1));

    const CodeEntry pasted = applyCodeEntry(kEmpty, 0, QString::fromUtf16(u"\u0661\u0662\u0663 \u0664\u0665\u0666"));
    EXPECT_TRUE(pasted.submit);
    EXPECT_EQ(pasted.cells.join(QString()), QString::fromUtf16(u"\u0661\u0662\u0663\u0664\u0665\u0666"));
}

} // namespace
