#pragma once

#include "cloud/CloudResult.h"
#include "cloud/DecodingError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// Strict reading of the cloud's JSON records. A required field must be present and not
// null; an optional one may be missing or null (both absent) but otherwise must have
// its type; integers must be integers that fit 64 bits; booleans only true/false;
// dates are internet date-time without fractional seconds. The first failure anywhere
// ends the whole decoding with a DecodingError naming the key path.
//
// Record decoders (`static T decode(const JsonReader&)`) use the field readers, which
// throw JsonReader::Failure; decode<T>() is the boundary that turns it into a result.
class JsonReader {
public:
    struct Failure {
        DecodingError error;
    };

    JsonReader(const nlohmann::json& value, QStringList path) : m_value(&value), m_path(std::move(path)) {}

    // Parses the body and decodes T from its top level.
    template <typename T> static CloudResult<T> decode(const QByteArray& body)
    {
        try {
            const nlohmann::json json = parse(body);
            return T::decode(JsonReader(json, {}));
        } catch (const Failure& failure) {
            return failure.error;
        }
    }
    // Parses the body; a body that is not well-formed JSON (an empty one included) fails.
    static nlohmann::json parse(const QByteArray& body);

    // The key path of this place from the top of the body.
    const QStringList& path() const { return m_path; }
    // Fails unless the value at this place is a JSON object.
    void requireObject() const;

    QString requiredString(const char* key) const;
    std::optional<QString> optionalString(const char* key) const;
    bool requiredBool(const char* key) const;
    std::optional<bool> optionalBool(const char* key) const;
    qint64 requiredInteger(const char* key) const;
    std::optional<qint64> optionalInteger(const char* key) const;
    double requiredNumber(const char* key) const;
    std::optional<double> optionalNumber(const char* key) const;
    QDateTime requiredDate(const char* key) const;
    std::optional<QDateTime> optionalDate(const char* key) const;

    template <typename T> T requiredRecord(const char* key) const
    {
        return T::decode(JsonReader(required(key), childPath(key)));
    }
    template <typename T> std::optional<T> optionalRecord(const char* key) const
    {
        const nlohmann::json* v = optional(key);
        if (!v)
            return std::nullopt;
        return T::decode(JsonReader(*v, childPath(key)));
    }
    template <typename T> std::optional<QList<T>> optionalList(const char* key) const
    {
        const nlohmann::json* v = optional(key);
        if (!v)
            return std::nullopt;
        const QStringList path = childPath(key);
        if (!v->is_array())
            fail(DecodingError::Kind::typeMismatch, path, QStringLiteral("a list"));
        QList<T> items;
        items.reserve(static_cast<qsizetype>(v->size()));
        for (std::size_t i = 0; i < v->size(); ++i)
            items.append(T::decode(JsonReader((*v)[i], path + QStringList{QStringLiteral("[%1]").arg(i)})));
        return items;
    }

    // Internet date-time ("2024-05-01T10:00:00Z", "2024-05-01T12:00:00+02:00"); none for
    // any other form, fractional seconds included.
    static std::optional<QDateTime> parseInternetDate(const QString& text);
    static QString formatInternetDate(const QDateTime& date);

    [[noreturn]] static void fail(DecodingError::Kind kind, const QStringList& path, const QString& detail);

private:
    const nlohmann::json& required(const char* key) const;
    const nlohmann::json* optional(const char* key) const;
    QStringList childPath(const char* key) const { return m_path + QStringList{QString::fromUtf8(key)}; }

    static QString readString(const nlohmann::json& v, const QStringList& path);
    static bool readBool(const nlohmann::json& v, const QStringList& path);
    static qint64 readInteger(const nlohmann::json& v, const QStringList& path);
    static double readNumber(const nlohmann::json& v, const QStringList& path);
    static QDateTime readDate(const nlohmann::json& v, const QStringList& path);

    const nlohmann::json* m_value;
    QStringList m_path;
};
