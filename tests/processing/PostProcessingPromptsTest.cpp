/*
 * Pins, character for character, what the clean-up and edit modes tell the model and how a reply
 * is turned into a transcript, without sending a request. The built-in prompts are first compared
 * with kept copies, then serve as the base on which the assembly tests expect the language,
 * vocabulary and style blocks in a fixed order. Those blocks are spelled out here as literals
 * instead of being read from the service, so a reworded block fails a test. The private steps are
 * reached through the access class.
 */
#include "processing/PostProcessingService.h"
#include "support/PostProcessingServiceTestAccess.h"

#include "KeptPromptTexts.h"

#include <gtest/gtest.h>

using Access = PostProcessingServiceTestAccess;

namespace {

// Opens the clean-up user message; the CONTEXT and RAW_TRANSCRIPTION values follow it, each after
// a blank line.
const QString kUserInstructions =
    QStringLiteral("Instructions: Clean up RAW_TRANSCRIPTION and return only the cleaned transcript text without "
                   "surrounding quotes. Return EMPTY if there should be no result.");
// Ends in a line feed, so the terms, joined by a comma and a space, start on a line of their own.
const QString kVocabularyIntro =
    QStringLiteral("The following vocabulary must be treated as high-priority terms while rewriting.\n"
                   "Use these spellings exactly in the output when relevant:\n");
// The one line of the edit prompt that an output language replaces. It has to match the prompt
// exactly, or the replacement in the edit-mode test finds nothing.
const QString kPreserveLine =
    QStringLiteral("- Preserve the original language unless VOICE_COMMAND explicitly requests translation.");

// The block brings its own leading blank line, so it is appended straight to the base prompt. The
// name must come already trimmed: the service is given " German " and is expected to write
// "German".
QString language(const QString& name)
{
    return QStringLiteral("\n\nIMPORTANT: Translate the final cleaned text into ") + name +
           QStringLiteral(". Output ONLY in ") + name + QStringLiteral(", regardless of the original spoken language.");
}

} // namespace

TEST(PostProcessingPrompts, BuiltInPromptsHaveTheirFixedShape)
{
    const QString& prompt = PostProcessingService::defaultSystemPrompt;
    EXPECT_TRUE(sameAsKept(prompt, "default_system_prompt.txt"));
    // size() counts UTF-16 units, the next check UTF-8 bytes. The 474 extra bytes come from the
    // non-ASCII characters, so text read in a wrong encoding would show up here.
    EXPECT_EQ(prompt.size(), 8133);
    EXPECT_EQ(prompt.toUtf8().size(), 8607);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("You are a literal dictation cleanup layer for short messages, email "
                                                 "replies, prompts, and commands.\n\n")));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("return exactly: EMPTY")));
    // A backslash would mean that an escape such as \n had stayed as two characters in the prompt
    // instead of becoming a line feed.
    EXPECT_FALSE(prompt.contains(QLatin1Char('\\')));
    EXPECT_FALSE(prompt.contains(QLatin1Char('\r')));
    // The eight section headings, in order, each after a blank line.
    qsizetype at = 0;
    // Each search starts at the previous heading, which is what proves the order.
    for (const char* heading : {"Hard contract:", "Core behavior:", "Self-corrections are strict:",
                                "Paragraph judgment (smart, NOT mechanical):", "Russian dictation specifics:",
                                "Formatting:", "Developer syntax:", "Output hygiene:"}) {
        // The line feed after the heading keeps a mention of the same words within a sentence from
        // counting.
        const qsizetype found = prompt.indexOf(QStringLiteral("\n\n") + QString::fromUtf8(heading) + u'\n', at);
        EXPECT_GT(found, at) << heading;
        // A missing heading gives -1; max() then keeps the last good position, so the remaining
        // headings are still checked from there.
        at = std::max(at, found);
    }
    // Real line feeds at the three spots that quote a break.
    EXPECT_TRUE(prompt.contains(QStringLiteral("no indent \u2014 exactly \"\n\n\") in each of these cases:")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("as a single blank line (\"\n\n\")")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("line break (\n)")));

    const QString& command = PostProcessingService::commandModeSystemPrompt;
    EXPECT_TRUE(sameAsKept(command, "command_mode.txt"));
    EXPECT_EQ(command.size(), 893);
    EXPECT_EQ(PostProcessingService::defaultSystemPromptDate, "2026-05-13");
}

TEST(PostProcessingPrompts, VocabularyTermsAreSplitTrimmedAndDeduplicatedIgnoringCase)
{
    struct Case {
        const char* raw;
        QStringList terms;
    };
    // Pieces are trimmed, blank ones dropped, and the first spelling of a term wins: "gRPC,
    // GRPC;grpc" leaves "gRPC". Spaces within a term stay, as in "Zerb Korvel", and Cyrillic
    // letters are compared without case too.
    const Case cases[] = {
        {"Kubernetes\nkubernetes", {"Kubernetes"}},
        {"gRPC, GRPC;grpc", {"gRPC"}},
        {"  Zerb Korvel \n\n;, OAuth ", {"Zerb Korvel", "OAuth"}},
        {",;\n\n,", {}},
        {"", {}},
        {"Ёлка;ёлка,ЁЛКА", {"Ёлка"}},
        {"a\tb, c", {"a\tb", "c"}}, // only line feeds, commas and semicolons split
    };
    for (const Case& c : cases)
        EXPECT_EQ(Access::mergedVocabularyTerms(QString::fromUtf8(c.raw)), c.terms) << c.raw;
    // The list is trimmed again when joined, and the blank third item leaves no trailing
    // separator.
    EXPECT_EQ(Access::normalizedVocabularyText({"a", " b ", "  "}), "a, b");
    EXPECT_EQ(Access::normalizedVocabularyText({}), "");
}

TEST(PostProcessingPrompts, CleanUpSystemPromptIsAssembledInOrder)
{
    const QString style = QStringLiteral("Style: casual.");
    struct Case {
        const char* name;
        QString custom, outputLanguage, vocabulary, style;
        QString expected;
    };
    const QString base = PostProcessingService::defaultSystemPrompt;
    // The order is base, language, vocabulary, style. A custom prompt replaces only the base, and
    // only if it holds more than white space; it is then sent with its own spaces, whereas
    // language and style are trimmed.
    const Case cases[] = {
        {"nothing extra", {}, {}, {}, {}, base},
        {"everything",
         {},
         " German ",
         "Kube\nkube, gRPC",
         "  " + style + "\n",
         base + language("German") + "\n\n" + kVocabularyIntro + "Kube, gRPC" + "\n\n" + style},
        {"blank custom prompt", " \n\t ", {}, {}, {}, base},
        {"custom prompt sent untrimmed", "  Mine.\n", {}, {}, {}, "  Mine.\n"},
        {"custom prompt keeps the other blocks", "Mine.", "fr", "x", style,
         "Mine." + language("fr") + "\n\n" + kVocabularyIntro + "x" + "\n\n" + style},
        {"blank style adds nothing", {}, {}, {}, " \n ", base},
        {"separators only add nothing", {}, {}, ",;\n", {}, base},
        {"blank language adds nothing", {}, "   ", {}, {}, base},
    };
    for (const Case& c : cases) {
        // The call takes vocabulary before the custom prompt and the language, unlike the order of
        // the fields in Case. All are strings, so a mix-up would still compile.
        const auto m = Access::cleanUpMessages("t", "s", c.vocabulary, c.custom, c.outputLanguage, c.style);
        EXPECT_EQ(m.system, c.expected) << c.name;
    }
}

TEST(PostProcessingPrompts, UserMessagesCarryTheirValuesUntouched)
{
    // Quotes and line breaks in the dictation are not escaped, and an empty context still gets its
    // CONTEXT line.
    const auto cleanUp = Access::cleanUpMessages("He said \"hi\"\nthen left", "", "", "", "", "");
    EXPECT_EQ(cleanUp.user,
              kUserInstructions + "\n\nCONTEXT: \"\"\n\nRAW_TRANSCRIPTION: \"He said \"hi\"\nthen left\"");

    // The selection keeps its outer spaces, since they are part of the text that gets replaced.
    const auto command = Access::commandMessages("  selected  ", "make it formal", "Writing mail", "", "");
    EXPECT_EQ(command.user, QStringLiteral("Transform SELECTED_TEXT according to VOICE_COMMAND and return only the "
                                           "replacement text.\n\nCONTEXT: \"Writing mail\"\n\nVOICE_COMMAND: \"make "
                                           "it formal\"\n\nSELECTED_TEXT: \"  selected  \""));
    EXPECT_EQ(command.system, PostProcessingService::commandModeSystemPrompt);
}

TEST(PostProcessingPrompts, EditModeChangesOnlyTheLanguageLineAndAddsVocabulary)
{
    const auto m = Access::commandMessages("x", "y", "", "Term", " Spanish ");
    QString expected = PostProcessingService::commandModeSystemPrompt;
    // In edit mode the language takes the place of the line that asks to keep the original one;
    // appending a block would leave two rules that contradict each other.
    expected.replace(kPreserveLine, QStringLiteral("- Output the result in Spanish."));
    // replace() does nothing when the line is absent, so this makes sure that the expected text
    // really changed.
    EXPECT_NE(expected, PostProcessingService::commandModeSystemPrompt);
    EXPECT_EQ(m.system, expected + "\n\n" + kVocabularyIntro + "Term");
    EXPECT_FALSE(m.system.contains(QStringLiteral("IMPORTANT: Translate")));
}

TEST(PostProcessingPrompts, RequestTextNamesTheModelAndBothMessages)
{
    const Access::Messages m{QStringLiteral("SYS"), QStringLiteral("USR")};
    EXPECT_EQ(Access::requestText("m1", m), "Model: m1\n\n[System]\nSYS\n\n[User]\nUSR");
}

TEST(PostProcessingPrompts, RepliesAreSanitised)
{
    struct Case {
        const char* content;
        const char* cleanUp;
        const char* commandMode;
    };
    // Clean-up trims, removes one pair of straight quotes, and turns an exact EMPTY into no text:
    // "\" EMPTY \"" loses its quotes, then its spaces, then counts as EMPTY. Edit mode only trims.
    // A lone quote is no pair, and "Empty" or "EMPTY." is ordinary text.
    const Case cases[] = {
        {"  \"One sentence.\"  ", "One sentence.", "\"One sentence.\""},
        {"\"\"", "", "\"\""},
        {"\"", "\"", "\""},
        {"EMPTY", "", "EMPTY"},
        {" \"EMPTY\" ", "", "\"EMPTY\""},
        {"\" EMPTY \"", "", "\" EMPTY \""},
        {"Empty", "Empty", "Empty"},
        {"EMPTY.", "EMPTY.", "EMPTY."},
        {"\"\"twice\"\"", "\"twice\"", "\"\"twice\"\""}, // one pair only
        {"\u00abquoted\u00bb", "\u00abquoted\u00bb", "\u00abquoted\u00bb"},
        {"\n\ntext\n", "text", "text"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Access::sanitizePostProcessedTranscript(QString::fromUtf8(c.content)), QString::fromUtf8(c.cleanUp))
            << c.content;
        EXPECT_EQ(Access::sanitizeCommandModeTranscript(QString::fromUtf8(c.content)), QString::fromUtf8(c.commandMode))
            << c.content;
    }
}
