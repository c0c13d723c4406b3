#pragma once

#include <QString>

// A transcript after the trailing "press enter" step: the text with the command taken
// out (when there was one), trimmed at both ends, and whether Return is to be pressed
// after the text is pasted.
struct TranscriptCommandParsingResult {
    QString transcript;
    bool shouldPressEnterAfterPaste = false;

    bool operator==(const TranscriptCommandParsingResult&) const = default;
};
