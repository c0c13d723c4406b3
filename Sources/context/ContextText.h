#pragma once

#include <QString>

#include <optional>

namespace ContextText {

// Trims white space and line breaks from both ends and turns every inner line feed into
// one space (carriage returns and tabs stay); empty or absent gives absent.
inline std::optional<QString> trimmedText(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString out = text->trimmed();
    out.replace(QChar(u'\n'), QChar(u' '));
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

// The text as reported; an empty one counts as absent.
inline std::optional<QString> rawText(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace ContextText
