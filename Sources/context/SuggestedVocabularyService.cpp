/*
 * Asks a model which terms of a dictation deserve a place in the user's vocabulary, then checks
 * its answer locally. extract() builds the request from systemPrompt() and userMessage(), sends it
 * through ProviderChat, and hands the reply to suggestionsFromContent(). The model's word is not
 * enough: a term must also be absent from the existing vocabulary and present in the final
 * transcript. No state is kept between calls.
 */
#include "context/SuggestedVocabularyService.h"

#include "context/ProviderChat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>
#include <QTextBoundaryFinder>

namespace SuggestedVocabularyService {

namespace {

// Counts characters as a reader sees them, so a letter followed by a combining accent is one, not
// two. The finder starts at position 0 and each step lands on the end of a character: "ab" stops
// at 1 and 2, then gives -1, for a count of 2. Empty text gives 0.
int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString quoted(const QString& label, const QString& value)
{
    return label + QStringLiteral("\"") + value + QStringLiteral("\"");
}

} // namespace

// The instructions that fix the answer's shape: an object with a "terms" array of {"term": ...}
// objects, which suggestionsFromContent() parses. Changing the format here means changing the
// parser too. Rules 1 and 5 are checked again in code; rules 2 to 4 rest on the model alone.
QString systemPrompt()
{
    // The limit is inserted from maxSuggestionsPerCall, so the number the model is told and the
    // number the parser reads stay the same.
    const QStringList lines{
        QStringLiteral("You read a finished dictation and decide which proper nouns or specialised terms in the "
                       "FINAL_TRANSCRIPT are worth adding to the user's personal vocabulary for future dictations."),
        QString(),
        QStringLiteral("A term qualifies ONLY if ALL of these hold:"),
        QStringLiteral("1. It appears literally in FINAL_TRANSCRIPT."),
        QStringLiteral("2. It is a proper noun (a person's name, a product, a brand, a project name, a place, a code "
                       "identifier) OR a domain-specific jargon word \u2014 NOT a generic everyday word."),
        QStringLiteral("3. It is plausibly user-specific (their colleague, client, internal project, niche tool) "
                       "\u2014 NOT something universally famous like \"Apple\", \"Google\", \"iPhone\", \"GitHub\", "
                       "\"\u041c\u043e\u0441\u043a\u0432\u0430\", \"\u0420\u043e\u0441\u0441\u0438\u044f\"."),
        QStringLiteral("4. Its spelling differs from the obvious phonetic ASR fallback (e.g. it was corrected from "
                       "context), OR it appears in CONTEXT but not in RAW_TRANSCRIPT."),
        QStringLiteral("5. It is NOT in EXISTING_VOCABULARY (compare case-insensitively)."),
        QString(),
        QStringLiteral("Return strict JSON. No markdown. No commentary. No surrounding text."),
        QString(),
        QStringLiteral("Format:"),
        QStringLiteral("{\"terms\":[{\"term\":\"\u0418\u043c\u0440\u0435\u043b\"},{\"term\":"
                       "\"\u0417\u0435\u0440\u0431\u041a\u043e\u0440\u0432\u0435\u043b\"}]}"),
        QString(),
        QStringLiteral("Hard limits:"),
        QStringLiteral("- Return at most ") + QString::number(maxSuggestionsPerCall) + QStringLiteral(" terms."),
        QStringLiteral("- If nothing qualifies, return exactly: {\"terms\":[]}"),
        QStringLiteral("- Each term must be 1\u20134 words, written exactly as it appears in FINAL_TRANSCRIPT."),
    };
    return lines.join(QChar(u'\n'));
}

// Labels the four inputs with the names the system prompt refers to, so a label renamed here must
// be renamed there as well.
QString userMessage(const QString& rawTranscript, const QString& finalTranscript, const QString& contextSummary,
                    const QStringList& existingVocabulary)
{
    // Blank entries are dropped so the joined list has no empty items: "Foo ", "" and "Bar" become
    // "Foo, Bar".
    QStringList kept;
    for (const QString& entry : existingVocabulary) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    const QStringList lines{
        quoted(QStringLiteral("CONTEXT: "), contextSummary),
        QString(),
        quoted(QStringLiteral("RAW_TRANSCRIPT: "), rawTranscript),
        QString(),
        quoted(QStringLiteral("FINAL_TRANSCRIPT: "), finalTranscript),
        QString(),
        quoted(QStringLiteral("EXISTING_VOCABULARY: "), kept.join(QStringLiteral(", "))),
    };
    return lines.join(QChar(u'\n'));
}

QList<VocabularySuggestion> suggestionsFromContent(const QString& content, const QString& finalTranscript,
                                                   const QStringList& existingVocabulary, const QString& sourceAppName,
                                                   const QDateTime& createdAt)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonValue terms = document.object().value(QLatin1String("terms"));
    if (!terms.isArray())
        return {};
    const QJsonArray list = terms.toArray();
    // A single entry that is not an object rejects the whole answer, whereas an object without a
    // text "term" is merely skipped in the loop below.
    for (const QJsonValue& element : list)
        if (!element.isObject())
            return {};

    // Two kinds of lower-casing are in use. The vocabulary comparison uses QString::toLower(),
    // which ignores the locale; the transcript search uses the default locale on both sides. Each
    // pair must keep the same method on both sides, or equal words could fail to match, as with
    // the Turkish dotted and dotless i.
    const QLocale locale;
    QSet<QString> existing;
    for (const QString& entry : existingVocabulary)
        existing.insert(entry.toLower());
    const QString haystack = locale.toLower(finalTranscript);

    QList<VocabularySuggestion> out;
    // The limit counts entries looked at, not entries accepted: if two of the first five are
    // filtered out, at most three come back, and a sixth is not considered.
    for (qsizetype i = 0; i < list.size() && i < maxSuggestionsPerCall; ++i) {
        const QJsonValue term = list.at(i).toObject().value(QLatin1String("term"));
        if (!term.isString())
            continue;
        const QString trimmed = term.toString().trimmed();
        if (trimmed.isEmpty() || graphemeCount(trimmed) > 64)
            continue;
        if (existing.contains(trimmed.toLower()))
            continue;
        // A plain substring test, so a term also passes when it is only part of a longer word in
        // the transcript.
        if (!haystack.contains(locale.toLower(trimmed)))
            continue;
        out.append(VocabularySuggestion{trimmed, sourceAppName, createdAt});
    }
    return out;
}

QList<VocabularySuggestion> extract(const QString& rawTranscript, const QString& finalTranscript,
                                    const QString& contextSummary, const QStringList& existingVocabulary,
                                    const QString& sourceAppName, const QString& apiKey, const QString& model,
                                    const QString& baseURL)
{
    // Checked before anything is built, since without a transcript no term could pass the filter
    // and without a key there is nothing to authenticate with.
    if (finalTranscript.trimmed().isEmpty() || apiKey.isEmpty())
        return {};
    // Temperature 0 keeps the choice of terms as steady as possible, and the json_object format
    // asks the provider for bare JSON, which the strict parser needs.
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("temperature"), 0},
        {QStringLiteral("response_format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}}},
        {QStringLiteral("messages"),
         QJsonArray{
             QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                         {QStringLiteral("content"), systemPrompt()}},
             QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                         {QStringLiteral("content"),
                          userMessage(rawTranscript, finalTranscript, contextSummary, existingVocabulary)}},
         }},
    };
    const std::optional<QString> content = ProviderChat::content(
        baseURL, apiKey, QJsonDocument(body).toJson(QJsonDocument::Compact), requestTimeoutSeconds);
    if (!content)
        return {};
    // One timestamp is taken after the reply and shared by the suggestions of this call.
    return suggestionsFromContent(*content, finalTranscript, existingVocabulary, sourceAppName,
                                  QDateTime::currentDateTimeUtc());
}

} // namespace SuggestedVocabularyService
