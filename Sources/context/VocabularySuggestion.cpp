/*
 * Converts suggestions to and from their stored JSON form. encodeList() and decodeList() share the
 * same three keys and the same pair of date conversions, so each side must change together with
 * the other. Decoding is all or nothing: one bad element discards the list.
 */
#include "context/VocabularySuggestion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {
// 2001-01-01 00:00:00 UTC in milliseconds since 1970.
constexpr qint64 kReferenceDateMs = 978307200000LL;
} // namespace

// The division keeps milliseconds as a fraction: 1500 ms after the reference date gives 1.5.
// Earlier times come out negative.
double VocabularySuggestion::referenceDateSeconds(const QDateTime& time)
{
    return double(time.toMSecsSinceEpoch() - kReferenceDateMs) / 1000.0;
}

QDateTime VocabularySuggestion::fromReferenceDateSeconds(double seconds)
{
    // Rounded rather than truncated, because a product such as seconds * 1000 can land just below
    // the whole millisecond and would otherwise lose one on a round trip.
    return QDateTime::fromMSecsSinceEpoch(kReferenceDateMs + qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

QByteArray VocabularySuggestion::encodeList(const QList<VocabularySuggestion>& suggestions)
{
    QJsonArray array;
    for (const VocabularySuggestion& s : suggestions) {
        array.append(QJsonObject{
            {QStringLiteral("term"), s.term},
            {QStringLiteral("source"), s.source},
            {QStringLiteral("createdAt"), referenceDateSeconds(s.createdAt)},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<VocabularySuggestion>> VocabularySuggestion::decodeList(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<VocabularySuggestion> out;
    for (const QJsonValue& element : doc.array()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject o = element.toObject();
        const QJsonValue term = o.value(QStringLiteral("term"));
        const QJsonValue source = o.value(QStringLiteral("source"));
        const QJsonValue createdAt = o.value(QStringLiteral("createdAt"));
        if (!term.isString() || !source.isString() || !createdAt.isDouble() || !std::isfinite(createdAt.toDouble()))
            return std::nullopt;
        out.append(
            VocabularySuggestion{term.toString(), source.toString(), fromReferenceDateSeconds(createdAt.toDouble())});
    }
    return out;
}
