/*
 * Checks the storage rules for prompts against two tables of cases. The first table gives the text
 * in an editor and the values already stored, and states what has to be written; the second gives
 * the stored values alone and states which flags follow. Both go the same way: a struct holds one
 * row, the parameterised test runs once per row, and the row's name becomes the last part of the
 * test's name. The rules are plain calls that get the day as text, so no clock, window or settings
 * store takes part.
 */
#include "settingswindow/PromptOverridePolicy.h"

#include "../cloud/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using PromptOverridePolicy::Writes;

// The line break inside matters: a comparison that changed white space within the text, and not
// just at its ends, would work on a different string.
const QString builtIn = QStringLiteral("You clean transcripts.\nKeep the meaning.");
const QString today = QStringLiteral("2026-06-01");

// In `expected`, std::nullopt means "leave the stored value alone", while a present but empty
// QString means "clear it". So Writes{} touches nothing and Writes{QString(), QString()} clears
// both prompt and stamp.
struct EditCase {
    const char* name;
    QString editorText;
    QString storedPrompt;
    QString storedStamp;
    Writes expected;
};

// GoogleTest finds this overload by argument lookup, so it must stay in the namespace of the
// struct. A failure then shows the row's name instead of raw bytes.
void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << c.name;
}

class PromptEditTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(PromptEditTable, WritesWhatTheEditMeans)
{
    const EditCase& c = GetParam();
    // All five arguments are strings, so a swapped pair would still compile: editor text, built-in
    // text, stored prompt, stored stamp, today.
    EXPECT_EQ(PromptOverridePolicy::afterEdit(c.editorText, builtIn, c.storedPrompt, c.storedStamp, today), c.expected);
}

// The stamp is written only where it differs from today: with "2026-06-01" stored the row expects
// std::nullopt, with "2026-05-31" it expects today even though the text is the same. Row names
// must be unique and made of letters, digits or underscores, since they end up in test names.
INSTANTIATE_TEST_SUITE_P(
    Prompts, PromptEditTable,
    ::testing::Values(
        EditCase{"newTextIsStoredTrimmedAndStamped", "  Be brief.  ", "", "", Writes{"Be brief.", today}},
        EditCase{"innerLineBreaksStay", "\nLine one\n\nLine two\t\n", "", "", Writes{"Line one\n\nLine two", today}},
        EditCase{"sameDayKeepsTheStamp", "Be briefer.", "Be brief.", today, Writes{"Be briefer.", std::nullopt}},
        // The prompt is written again even when its trimmed form did not change.
        EditCase{"unchangedTrimmedTextIsWrittenAgain", "Be brief. ", "Be brief.", today,
                 Writes{"Be brief.", std::nullopt}},
        EditCase{"laterDayRewritesTheStamp", "Be brief.", "Be brief.", "2026-05-31", Writes{"Be brief.", today}},
        EditCase{"emptyEditorClearsPromptAndStamp", "", "Be brief.", "2026-05-31", Writes{QString(), QString()}},
        EditCase{"blankEditorClearsPromptAndStamp", " \n\t ", "Be brief.", "2026-05-31", Writes{QString(), QString()}},
        EditCase{"builtInWithSurroundingWhiteSpaceClears", "\n  " + builtIn + "  \n", "Be brief.", "2026-05-31",
                 Writes{QString(), QString()}},
        EditCase{"builtInWithNothingStoredWritesNothing", builtIn, "", "", Writes{}},
        EditCase{"blankWithNothingStoredWritesNothing", "   ", "", "2026-01-01", Writes{}},
        // A stored prompt of white space (never written by an edit) still counts as stored.
        EditCase{"blankStoredPromptIsCleared", "", "   ", "", Writes{QString(), QString()}},
        // Changing the built-in text inside is a custom prompt.
        EditCase{"editedBuiltInIsCustom", builtIn + " Always.", "", "", Writes{builtIn + " Always.", today}}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

struct FlagCase {
    const char* name;
    QString storedPrompt;
    QString storedStamp;
    bool customInUse;
    bool builtInNewer;
};

void PrintTo(const FlagCase& c, std::ostream* os)
{
    *os << c.name;
}

class PromptFlagTable : public ::testing::TestWithParam<FlagCase> {};

TEST_P(PromptFlagTable, FollowsTheStoredValues)
{
    const FlagCase& c = GetParam();
    EXPECT_EQ(PromptOverridePolicy::isCustomInUse(c.storedPrompt), c.customInUse);
    // The built-in date is fixed here so that the rows can sit around it: "2026-05-12" is older
    // and raises the flag, "2026-05-13" is the same day and does not. An empty stamp would sort
    // before any date, yet its row expects false, so it needs its own case.
    EXPECT_EQ(PromptOverridePolicy::isBuiltInNewer(c.storedPrompt, c.storedStamp, QStringLiteral("2026-05-13")),
              c.builtInNewer);
}

INSTANTIATE_TEST_SUITE_P(Prompts, PromptFlagTable,
                         ::testing::Values(FlagCase{"nothingStored", "", "", false, false},
                                           FlagCase{"stampOlderThanBuiltIn", "Mine", "2026-05-12", true, true},
                                           FlagCase{"stampOnBuiltInDay", "Mine", "2026-05-13", true, false},
                                           FlagCase{"stampAfterBuiltIn", "Mine", "2026-06-01", true, false},
                                           FlagCase{"noStamp", "Mine", "", true, false},
                                           // Compared as text: "2026-5-20" sorts after "2026-05-13".
                                           FlagCase{"unpaddedStampSortsAsText", "Mine", "2026-5-20", true, false},
                                           FlagCase{"oldStampWithoutPrompt", "", "2020-01-01", false, false},
                                           FlagCase{"whiteSpacePromptCounts", "  ", "2026-01-01", true, true}),
                         [](const ::testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

} // namespace
