#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The text rules of the sign-in and e-mail code steps.
namespace SetupInputRules {

// Without the white space at both ends: tab and the space separators only; line breaks
// stay (the submit button's emptiness test).
QString trimmingWhitespace(const QString& text);
// Without white space and line breaks at both ends (what is sent as the e-mail).
QString trimmingWhitespaceAndNewlines(const QString& text);
// User-perceived characters (grapheme clusters).
qsizetype characterCount(const QString& text);
// The user-perceived characters that Unicode gives a numeric type (digits of every
// script, other numerals), in order.
QStringList numericCharacters(const QString& text);

// What one edit of a code cell does.
struct CodeEntry {
    QStringList cells;
    // Unset: the focus stays; set: the cell that takes it (none: no cell).
    std::optional<std::optional<int>> focus;
    bool submit = false;
    bool clearsError = false;
};
// Cell `index` of `cells` (six strings) reports the new text `text`.
CodeEntry applyCodeEntry(const QStringList& cells, int index, const QString& text);

} // namespace SetupInputRules
