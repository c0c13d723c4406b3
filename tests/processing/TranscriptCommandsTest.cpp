/*
 * Pins down how a spoken "press enter" at the end of a transcript becomes a flag, while the text
 * before it is returned trimmed. A table of inputs covers separators, punctuation, white space and
 * near misses with the command enabled. A second test shows that with the command disabled the
 * same words stay in the text.
 */
#include "processing/TranscriptCommands.h"

#include <gtest/gtest.h>

TEST(TranscriptCommands, TrailingPressEnterIsTakenOffAndTheRestTrimmed)
{
    struct Case {
        const char* text;
        const char* transcript;
        bool pressEnter;
    };
    // "Hello. press enter" keeps its full stop because the space is the separator, while
    // "Hello.press enter" has none and stays whole with the flag false.
    const Case cases[] = {
        {"Send it, press enter.", "Send it", true}, // the comma and space go with the command
        {"Done - press enter", "Done", true},
        {"Hello. press enter", "Hello.", true},
        {"Hello.press enter", "Hello.press enter", false}, // a full stop is no separator
        {"PRESS   ENTER!!!", "", true},
        {"press enter", "", true},
        {"  press enter  ", "", true},
        {"line\npress\nenter", "line", true},
        {"ok;press\t\r\nenter", "ok", true},
        {"pressenter", "pressenter", false},
        {"impress enter", "impress enter", false},
        {"press enter please", "press enter please", false},
        {"a press enter press enter", "a press enter", true}, // only the last one goes
        {"Привет, press enter\u3002\u00bb ", "Привет", true}, // Unicode punctuation after it
        {"Go press enter \u00a0", "Go", true},                // Unicode white space after it
        {"  keep me  ", "keep me", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        const TranscriptCommandParsingResult r =
            TranscriptCommands::parseTranscriptCommands(QString::fromUtf8(c.text), /*pressEnterCommandEnabled=*/true);
        EXPECT_EQ(r.transcript, QString::fromUtf8(c.transcript)) << c.text;
        EXPECT_EQ(r.shouldPressEnterAfterPaste, c.pressEnter) << c.text;
    }
}

TEST(TranscriptCommands, DisabledCommandOnlyTrims)
{
    for (const char* text : {"note, press enter", "  press enter \n", " plain "}) {
        const TranscriptCommandParsingResult r =
            TranscriptCommands::parseTranscriptCommands(QString::fromUtf8(text), /*pressEnterCommandEnabled=*/false);
        // The expected text comes from the input itself, so "note, press enter" must come back
        // with the command words still in it.
        EXPECT_EQ(r.transcript, QString::fromUtf8(text).trimmed()) << text;
        EXPECT_FALSE(r.shouldPressEnterAfterPaste) << text;
    }
}
