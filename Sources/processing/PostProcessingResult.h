#pragma once

#include <QString>

// What the clean-up or the edit-mode transform gives back: the text the run goes on
// with, and the request text kept with the run record ("Model: ...", "[System]",
// "[User]"), or a fixed marker when no provider request was made.
struct PostProcessingResult {
    QString transcript;
    QString prompt;

    bool operator==(const PostProcessingResult&) const = default;
};
