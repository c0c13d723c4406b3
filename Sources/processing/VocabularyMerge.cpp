/*
 * Folds one answer's suggested terms into a copy of the pending list in a single pass, with a set
 * of lower-cased terms deciding what counts as a duplicate.
 */
#include "processing/VocabularyMerge.h"

namespace VocabularyMerge {

std::optional<QList<VocabularySuggestion>> merge(const QList<VocabularySuggestion>& pending,
                                                 const QList<SuggestedTerm>& suggestions,
                                                 const QSet<QString>& dismissed, const QDateTime& now)
{
    if (suggestions.isEmpty())
        return std::nullopt;
    QList<VocabularySuggestion> merged = pending;
    QSet<QString> pendingTerms;
    for (const VocabularySuggestion& s : pending)
        pendingTerms.insert(s.term.toLower());
    for (const SuggestedTerm& suggested : suggestions) {
        const QString term = suggested.term.trimmed();
        if (term.isEmpty())
            continue;
        const QString lowered = term.toLower();
        if (dismissed.contains(lowered) || pendingTerms.contains(lowered))
            continue;
        // Recorded at once, so a repeat within the same answer is skipped too: "Qt" followed by
        // "QT" adds only "Qt".
        pendingTerms.insert(lowered);
        merged.prepend(VocabularySuggestion{term, suggested.source, now});
    }
    // New terms sit at the front, so the cut takes the tail: 19 pending plus 3 new make 22, and
    // the last two go.
    if (merged.size() > maxPendingSuggestions)
        merged = merged.first(maxPendingSuggestions);
    return merged;
}

} // namespace VocabularyMerge
