#include "processing/TranscriptCommands.h"

namespace TranscriptCommands {

const QRegularExpression& trailingPressEnterCommandPattern()
{
    // Unicode properties on, so \s covers every white space character, not only ASCII.
    static const QRegularExpression pattern(
        QStringLiteral("(?i)(?:^|[ \\t\\r\\n,;:\\-]+)press[ \\t\\r\\n]+enter[\\s\\p{P}]*$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

TranscriptCommandParsingResult parseTranscriptCommands(const QString& text, bool pressEnterCommandEnabled)
{
    if (!pressEnterCommandEnabled)
        return {text.trimmed(), false};
    // The pattern is anchored at the end, so the first match is the one trailing command;
    // its greedy separator run takes the commas and spaces before "press" with it.
    const QRegularExpressionMatch match = trailingPressEnterCommandPattern().match(text);
    if (!match.hasMatch())
        return {text.trimmed(), false};
    QString rest = text;
    rest.remove(match.capturedStart(), match.capturedLength());
    return {rest.trimmed(), true};
}

} // namespace TranscriptCommands
