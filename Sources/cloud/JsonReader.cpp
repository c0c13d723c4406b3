/*
 * Reads typed values out of a parsed JSON tree. A typed accessor finds its key through required()
 * or optional(), then hands the value and its path to the static reader for that type. A mismatch
 * leaves as a thrown Failure holding a DecodingError, so callers get either a usable value or an
 * exception. Dates go through a strict pattern and come out in UTC.
 */
#include "cloud/JsonReader.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <limits>

// Always throws. Callers rely on that: several end with this call and have no return value after
// it.
void JsonReader::fail(DecodingError::Kind kind, const QStringList& path, const QString& detail)
{
    throw Failure{DecodingError(kind, path, detail)};
}

nlohmann::json JsonReader::parse(const QByteArray& body)
{
    try {
        // The library's exception is replaced by a Failure here, with an empty path because the
        // body as a whole is at fault.
        return nlohmann::json::parse(body.constBegin(), body.constEnd());
    } catch (const nlohmann::json::exception&) {
        fail(DecodingError::Kind::dataCorrupted, {},
             body.isEmpty() ? QStringLiteral("the body is empty") : QStringLiteral("the body is not valid JSON"));
    }
}

void JsonReader::requireObject() const
{
    if (!m_value->is_object())
        fail(DecodingError::Kind::typeMismatch, m_path, QStringLiteral("an object"));
}

const nlohmann::json& JsonReader::required(const char* key) const
{
    // Must precede the lookup: find() on an array or a string just returns end(), which would be
    // reported as a missing key instead of a wrong type.
    requireObject();
    const auto it = m_value->find(key);
    if (it == m_value->end())
        fail(DecodingError::Kind::keyNotFound, childPath(key), {});
    if (it->is_null())
        fail(DecodingError::Kind::valueNotFound, childPath(key), {});
    // Refers into the parsed tree, so it is valid only as long as that tree is.
    return *it;
}

// A missing key and an explicit null both give nullptr, but a value that is not an object still
// fails.
const nlohmann::json* JsonReader::optional(const char* key) const
{
    requireObject();
    const auto it = m_value->find(key);
    if (it == m_value->end() || it->is_null())
        return nullptr;
    return &*it;
}

QString JsonReader::readString(const nlohmann::json& v, const QStringList& path)
{
    if (!v.is_string())
        fail(DecodingError::Kind::typeMismatch, path, QStringLiteral("a string"));
    return QString::fromStdString(v.get_ref<const std::string&>());
}

bool JsonReader::readBool(const nlohmann::json& v, const QStringList& path)
{
    if (!v.is_boolean())
        fail(DecodingError::Kind::typeMismatch, path, QStringLiteral("a boolean"));
    return v.get<bool>();
}

qint64 JsonReader::readInteger(const nlohmann::json& v, const QStringList& path)
{
    // The parser keeps integral literals as integers; 3.0 or 1e3 arrive as floats and
    // are refused rather than converted.
    if (v.is_number_unsigned()) {
        // Non-negative literals are stored unsigned, so the upper bound needs its own check:
        // 9223372036854775807 passes, 9223372036854775808 is refused.
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            fail(DecodingError::Kind::dataCorrupted, path, QStringLiteral("the integer does not fit 64 bits"));
        return static_cast<qint64>(u);
    }
    // Negative integers end up here. A literal too large even for the parser's 64-bit types has
    // become a float and falls through to the type mismatch.
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    fail(DecodingError::Kind::typeMismatch, path, QStringLiteral("an integer"));
}

double JsonReader::readNumber(const nlohmann::json& v, const QStringList& path)
{
    // Integers count as numbers too, so 5 reads as 5.0; beyond 2^53 the conversion may round.
    if (!v.is_number())
        fail(DecodingError::Kind::typeMismatch, path, QStringLiteral("a number"));
    return v.get<double>();
}

QDateTime JsonReader::readDate(const nlohmann::json& v, const QStringList& path)
{
    // A value of another type is a type mismatch, while a string that is no date counts as
    // corrupted data.
    if (!v.is_string())
        fail(DecodingError::Kind::typeMismatch, path, QStringLiteral("a date string"));
    const auto date = parseInternetDate(QString::fromStdString(v.get_ref<const std::string&>()));
    if (!date)
        fail(DecodingError::Kind::dataCorrupted, path,
             QStringLiteral("the date is not in the form 2024-05-01T10:00:00Z"));
    return *date;
}

QString JsonReader::requiredString(const char* key) const
{
    return readString(required(key), childPath(key));
}

std::optional<QString> JsonReader::optionalString(const char* key) const
{
    const nlohmann::json* v = optional(key);
    // Only absence or null gives nullopt; a present value of the wrong type throws, as it does for
    // a required key.
    return v ? std::optional(readString(*v, childPath(key))) : std::nullopt;
}

bool JsonReader::requiredBool(const char* key) const
{
    return readBool(required(key), childPath(key));
}

std::optional<bool> JsonReader::optionalBool(const char* key) const
{
    const nlohmann::json* v = optional(key);
    return v ? std::optional(readBool(*v, childPath(key))) : std::nullopt;
}

qint64 JsonReader::requiredInteger(const char* key) const
{
    return readInteger(required(key), childPath(key));
}

std::optional<qint64> JsonReader::optionalInteger(const char* key) const
{
    const nlohmann::json* v = optional(key);
    return v ? std::optional(readInteger(*v, childPath(key))) : std::nullopt;
}

double JsonReader::requiredNumber(const char* key) const
{
    return readNumber(required(key), childPath(key));
}

std::optional<double> JsonReader::optionalNumber(const char* key) const
{
    const nlohmann::json* v = optional(key);
    return v ? std::optional(readNumber(*v, childPath(key))) : std::nullopt;
}

QDateTime JsonReader::requiredDate(const char* key) const
{
    return readDate(required(key), childPath(key));
}

std::optional<QDateTime> JsonReader::optionalDate(const char* key) const
{
    const nlohmann::json* v = optional(key);
    return v ? std::optional(readDate(*v, childPath(key))) : std::nullopt;
}

std::optional<QDateTime> JsonReader::parseInternetDate(const QString& text)
{
    // QDateTime::fromString(Qt::ISODate) would also take a bare date and fractions.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})"
                       "(?:(Z)|([+-])([0-9]{2}):([0-9]{2}))")));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern checks digits, not ranges, so 2024-02-30 or an hour of 24 matches and is turned
    // away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    // Group 7 is the "Z"; when it is empty, groups 8 to 10 hold the sign, hours and minutes of a
    // numeric offset.
    if (m.captured(7).isEmpty()) {
        const int hours = m.captured(9).toInt();
        const int minutes = m.captured(10).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // "+05:30" gives (5 * 60 + 30) * 60 = 19800 seconds, "-05:30" gives -19800.
        offsetSeconds = (hours * 60 + minutes) * 60 * (m.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime local(date, time, QTimeZone(offsetSeconds));
    // Catches offsets that pass the check above but exceed what QTimeZone supports, such as
    // +23:00.
    if (!local.isValid())
        return std::nullopt;
    // 2024-05-01T10:00:00+05:30 is returned as 04:30:00 UTC on the same day.
    return local.toUTC();
}

QString JsonReader::formatInternetDate(const QDateTime& date)
{
    // The "Z" is literal text in the format, so the conversion to UTC has to come first.
    // Milliseconds are dropped, in keeping with parseInternetDate(), which accepts no fractions.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}
