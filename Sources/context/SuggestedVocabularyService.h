#pragma once

#include "context/VocabularySuggestion.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Picks terms worth adding to the user's dictionary out of one finished dictation, by
// asking a model of the provider.
namespace SuggestedVocabularyService {

constexpr int maxSuggestionsPerCall = 5;
constexpr double requestTimeoutSeconds = 12.0;

QString systemPrompt();
QString userMessage(const QString& rawTranscript, const QString& finalTranscript, const QString& contextSummary,
                    const QStringList& existingVocabulary);
// The suggestions in a model answer's content: the first five "terms" entries that pass
// the filters (a text, 1-64 characters once trimmed, new to the dictionary, present in
// the final transcript). Malformed content gives none.
QList<VocabularySuggestion> suggestionsFromContent(const QString& content, const QString& finalTranscript,
                                                   const QStringList& existingVocabulary, const QString& sourceAppName,
                                                   const QDateTime& createdAt);

// Sends nothing for a blank final transcript or an empty key. Never fails: any problem
// gives an empty list. Blocking: call it from a worker thread.
QList<VocabularySuggestion> extract(const QString& rawTranscript, const QString& finalTranscript,
                                    const QString& contextSummary, const QStringList& existingVocabulary,
                                    const QString& sourceAppName, const QString& apiKey, const QString& model,
                                    const QString& baseURL);

} // namespace SuggestedVocabularyService
