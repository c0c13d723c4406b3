/*
 * Trims typed text, splits it into user-perceived characters and works out what an edit of one
 * code cell leads to. The trimming functions share one template and differ in the predicate that
 * says what to drop. Code entry goes through graphemes() and numericCharacters() before
 * applyCodeEntry() places the digits. Nothing is stored between calls.
 */
#include "onboarding/SetupInputRules.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace {

bool isWhitespace(char32_t c)
{
    return c == U'\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

bool isNewline(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

template <typename Predicate> QString trimming(const QString& text, Predicate drop)
{
    // Works on whole scalars, so a character outside the BMP reaches the predicate as one value
    // and not as two surrogates.
    const std::u32string scalars = text.toStdU32String();
    size_t begin = 0;
    size_t end = scalars.size();
    while (begin < end && drop(scalars[begin]))
        ++begin;
    while (end > begin && drop(scalars[end - 1]))
        --end;
    return QString::fromStdU32String(scalars.substr(begin, end - begin));
}

QStringList graphemes(const QString& text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

} // namespace

namespace SetupInputRules {

QString trimmingWhitespace(const QString& text)
{
    return trimming(text, isWhitespace);
}

QString trimmingWhitespaceAndNewlines(const QString& text)
{
    return trimming(text, [](char32_t c) { return isWhitespace(c) || isNewline(c); });
}

qsizetype characterCount(const QString& text)
{
    return graphemes(text).size();
}

QStringList numericCharacters(const QString& text)
{
    QStringList result;
    for (const QString& character : graphemes(text)) {
        // The first scalar decides for the whole cluster; graphemes() yields no empty strings, so
        // front() has something to read.
        const char32_t first = character.toStdU32String().front();
        if (u_getIntPropertyValue(UChar32(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE)
            result.append(character);
    }
    return result;
}

CodeEntry applyCodeEntry(const QStringList& cells, int index, const QString& text)
{
    CodeEntry entry;
    entry.cells = cells;
    while (entry.cells.size() < 6)
        entry.cells.append(QString());
    // An index outside 0 to 5 places nothing: the padded cells come back with no focus change and
    // no submit.
    if (index < 0 || index > 5)
        return entry;
    const QStringList digits = numericCharacters(text);
    const auto allFilled = [&entry] {
        for (const QString& cell : entry.cells)
            if (cell.isEmpty())
                return false;
        return true;
    };
    if (digits.size() < 6) {
        // With fewer than six digits the first one stays: "12" typed in cell 2 stores "1" and
        // moves the focus to cell 3. Text without a digit empties the cell and leaves the focus.
        entry.cells[index] = digits.isEmpty() ? QString() : digits.first();
        if (!entry.cells[index].isEmpty() && index <= 4)
            entry.focus = std::optional<int>(index + 1);
        entry.submit = allFilled();
        entry.clearsError = true;
        return entry;
    }
    // A whole code pasted into one cell spreads over all six.
    for (int i = 0; i < 6; ++i)
        entry.cells[i] = digits[i];
    // The outer optional is set and the inner one empty, which tells the caller to take the focus
    // from the cells.
    entry.focus = std::optional<int>();
    entry.submit = true;
    return entry;
}

} // namespace SetupInputRules
