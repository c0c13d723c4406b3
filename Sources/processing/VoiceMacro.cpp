/*
 * Stores voice macros as JSON and finds the one a dictated text calls for. Loading is all or
 * nothing: decodeList() gives up at the first malformed element. Matching runs both sides through
 * normalize(), the commands ahead of time in precompute() and the text in findMatchingMacro(), so
 * a prepared list has to be rebuilt when a command changes.
 */
#include "processing/VoiceMacro.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kId = QStringLiteral("id");
const QString kCommand = QStringLiteral("command");
const QString kPayload = QStringLiteral("payload");

// The 8-4-4-4-12 form only; QUuid alone would also take braces or other spellings.
std::optional<QUuid> parseCanonicalUuid(const QString& text)
{
    // The loop below checks only the characters that are there, so without this test a short text
    // such as "abc" would pass it.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool hyphenPosition = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPosition) {
            if (c != u'-')
                return std::nullopt;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

// Symbols such as "+" and "$" belong to other Unicode categories and stay in the text: "C++!"
// normalises to "c++".
bool isPunctuation(char32_t ucs4)
{
    switch (QChar::category(ucs4)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

QByteArray VoiceMacro::encodeList(const QList<VoiceMacro>& macros)
{
    QJsonArray array;
    for (const VoiceMacro& m : macros) {
        array.append(QJsonObject{
            {kId, m.id.toString(QUuid::WithoutBraces).toUpper()},
            {kCommand, m.command},
            {kPayload, m.payload},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<VoiceMacro>> VoiceMacro::decodeList(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    // An empty array yields an empty list, which a caller can tell apart from the nullopt of
    // unreadable input.
    QList<VoiceMacro> out;
    for (const QJsonValue& element : doc.array()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject o = element.toObject();
        const QJsonValue id = o.value(kId);
        const QJsonValue command = o.value(kCommand);
        const QJsonValue payload = o.value(kPayload);
        // A missing key comes back as an undefined value, which is not a string, so this one test
        // covers both absent and wrongly typed fields.
        if (!id.isString() || !command.isString() || !payload.isString())
            return std::nullopt;
        const auto uuid = parseCanonicalUuid(id.toString());
        if (!uuid)
            return std::nullopt;
        out.append(VoiceMacro{*uuid, command.toString(), payload.toString()});
    }
    return out;
}

namespace VoiceMacros {

QString normalize(const QString& text)
{
    const QString lowered = text.toLower();
    QString kept;
    kept.reserve(lowered.size());
    for (qsizetype i = 0; i < lowered.size(); ++i) {
        const QChar c = lowered.at(i);
        // A character outside the basic plane takes two UTF-16 units and has to be classified as
        // one code point. An unpaired surrogate falls through to the branch below and is kept,
        // since its category is not punctuation.
        if (c.isHighSurrogate() && i + 1 < lowered.size() && lowered.at(i + 1).isLowSurrogate()) {
            const QChar low = lowered.at(i + 1);
            ++i;
            if (!isPunctuation(QChar::surrogateToUcs4(c, low))) {
                kept.append(c);
                kept.append(low);
            }
        } else if (!isPunctuation(c.unicode())) {
            kept.append(c);
        }
    }
    // Trimming comes last because removing punctuation can expose a space: "Hello !" becomes
    // "hello " and then "hello". Inner gaps are not closed, so "a - b" keeps two spaces and does
    // not match "a b".
    return kept.trimmed();
}

QList<PrecomputedMacro> precompute(const QList<VoiceMacro>& macros)
{
    QList<PrecomputedMacro> out;
    out.reserve(macros.size());
    for (const VoiceMacro& m : macros)
        out.append(PrecomputedMacro{m, normalize(m.command)});
    return out;
}

std::optional<VoiceMacro> findMatchingMacro(const QList<PrecomputedMacro>& macros, const QString& text)
{
    const QString wanted = normalize(text).normalized(QString::NormalizationForm_C);
    // Without this, a text of punctuation alone, such as "...", would match a macro whose command
    // also normalises to nothing.
    if (wanted.isEmpty())
        return std::nullopt;
    for (const PrecomputedMacro& m : macros) {
        if (m.normalizedCommand.normalized(QString::NormalizationForm_C) == wanted)
            return m.original;
    }
    return std::nullopt;
}

} // namespace VoiceMacros
