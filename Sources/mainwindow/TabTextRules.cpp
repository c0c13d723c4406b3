/*
 * Pure functions that search runs and break text into pieces. The dictionary entries and the word
 * count share one grapheme splitter, which hands each piece to a callback, empty ones included.
 * The callbacks decide what counts, so both drop empty pieces themselves.
 */
#include "mainwindow/TabTextRules.h"

#include "mainwindow/MainWindowText.h"

#include <QTextBoundaryFinder>

namespace TabTextRules {

QList<PipelineHistoryItem> filteredHistory(const QList<PipelineHistoryItem>& items, const QString& query)
{
    const QString needle = query.toLower();
    if (needle.isEmpty())
        return items;
    QList<PipelineHistoryItem> out;
    // Both sides are already lower-cased, so a case-sensitive search is enough. Matches keep the
    // order of `items`.
    for (const PipelineHistoryItem& item : items)
        if (MainWindowText::runText(item).toLower().contains(needle, Qt::CaseSensitive))
            out.append(item);
    return out;
}

namespace {
// Calls `piece` with each run of characters between separators; a separator is a
// grapheme for which `isSeparator` holds.
template <typename Sep, typename Piece> void splitGraphemes(const QString& text, Sep isSeparator, Piece piece)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype pieceStart = 0;
    // The finder starts at 0, so the first boundary is the end of the first grapheme; -1 past the
    // last one ends the loop.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QStringView grapheme = QStringView(text).mid(start, end - start);
        if (isSeparator(grapheme)) {
            piece(text.mid(pieceStart, start - pieceStart));
            pieceStart = end;
        }
        start = end;
    }
    // The tail after the last separator is a piece too: "a,b," yields "a", "b" and an empty piece,
    // and empty text yields one empty piece.
    piece(text.mid(pieceStart));
}
} // namespace

QStringList vocabularyEntries(const QString& text)
{
    QStringList out;
    splitGraphemes(
        text,
        [](QStringView g) { return g == QLatin1String(",") || g == QLatin1String(";") || g == QLatin1String("\n"); },
        [&out](const QString& piece) {
            const QString entry = MainWindowText::trimmedSpaces(piece);
            if (!entry.isEmpty())
                out.append(entry);
        });
    return out;
}

QString savedVocabulary(const QString& text)
{
    return vocabularyEntries(text).join(QStringLiteral(", "));
}

int scratchpadWordCount(const QString& text)
{
    int count = 0;
    splitGraphemes(
        text, [](QStringView g) { return !g.isEmpty() && (g.front().isSpace() || g == QLatin1String("\r\n")); },
        [&count](const QString& piece) {
            // Two spaces in a row enclose an empty piece, so "a  b" counts 2.
            if (!piece.isEmpty())
                ++count;
        });
    return count;
}

int scratchpadCharCount(const QString& text)
{
    return MainWindowText::graphemeCount(text);
}

} // namespace TabTextRules
