#pragma once

#include "cloud/SuggestedTerm.h"
#include "context/VocabularySuggestion.h"

#include <QDateTime>
#include <QList>
#include <QSet>

#include <optional>

namespace VocabularyMerge {

constexpr int maxPendingSuggestions = 20;

// The pending list after the cloud's suggested terms of one answer: each new term
// (trimmed, case kept) goes to the front with the one `now`; terms that are blank,
// dismissed (lower-cased) or already pending in any case are skipped; then the list is
// cut to the newest maxPendingSuggestions. None when there were no terms at all: the
// list is then left exactly as it is.
std::optional<QList<VocabularySuggestion>> merge(const QList<VocabularySuggestion>& pending,
                                                 const QList<SuggestedTerm>& suggestions,
                                                 const QSet<QString>& dismissed, const QDateTime& now);

} // namespace VocabularyMerge
