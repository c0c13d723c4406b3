#pragma once

#include "history/PipelineHistoryItem.h"

#include <QList>
#include <QString>
#include <QStringList>

// The text rules of the history search, the dictionary editor and the scratchpad.
// Pure; any thread.
namespace TabTextRules {

// The runs whose text (cleaned unless empty, else raw; untrimmed) contains the query,
// both lower-cased; an empty query keeps every run. The query is not trimmed.
QList<PipelineHistoryItem> filteredHistory(const QList<PipelineHistoryItem>& items, const QString& query);

// The dictionary entries of an editor text: split at ",", ";" and a lone line feed (a
// CR LF pair is one character and splits nothing), pieces trimmed of tabs and space
// separators, empty pieces dropped, order and repeats kept.
QStringList vocabularyEntries(const QString& text);
// What Save stores: the entries joined by ", ".
QString savedVocabulary(const QString& text);

// Scratchpad counts: words between white space or line breaks (CR LF included), and
// user-perceived characters.
int scratchpadWordCount(const QString& text);
int scratchpadCharCount(const QString& text);

} // namespace TabTextRules
