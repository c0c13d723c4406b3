#pragma once

#include "processing/TranscriptCommandParsingResult.h"

#include <QRegularExpression>
#include <QString>

// The spoken commands a transcript may end with. Pure; any thread.
namespace TranscriptCommands {

// Takes a spoken "press enter" off the very end of the transcript (when the command is
// enabled) and trims the rest.
TranscriptCommandParsingResult parseTranscriptCommands(const QString& text, bool pressEnterCommandEnabled);
// A spoken "press enter" at the very end of a transcript.
const QRegularExpression& trailingPressEnterCommandPattern();

} // namespace TranscriptCommands
