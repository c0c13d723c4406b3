/*
 * Turns a map of preferences into tagged JSON and back, and guards the file on disk against losing
 * what could not be read. load reads the bytes, decode checks the outer object and hands each
 * entry to decodeValue; save goes the other way through encode and encodeValue. load leaves behind
 * two pieces of state that save obeys: m_refusesWrites, when a bad file could not be moved away,
 * and m_partlyRead, when some of it was not understood. So load has to run before the first save,
 * or the file is replaced without those guards.
 */
#include "platform/xdg/JsonFileDefaultsStorage.h"

#include "platform/AppPaths.h"
#include "platform/Logging.h"
#include "platform/PrivateFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// Whole numbers a qint64 can hold: a cast of anything else is undefined.
std::optional<qint64> wholeNumber(double d)
{
    // -2^63 is itself a qint64 but 2^63 is one past the largest, hence the uneven comparisons. The
    // largest, 2^63 - 1, has no double of its own and would round up to 2^63, so it cannot serve
    // as the bound.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -0x1p63 || d >= 0x1p63)
        return std::nullopt;
    return static_cast<qint64>(d);
}

QJsonValue encodeValue(const QVariant& v);

QJsonObject tagged(const char* type, const QJsonValue& value)
{
    return QJsonObject{{QStringLiteral("type"), QString::fromLatin1(type)}, {QStringLiteral("value"), value}};
}

// The tag written here picks the branch in decodeValue, so the two must change together. Lists and
// maps recurse, and their elements carry tags of their own: a list holding true becomes {"type":
// "array", "value": [{"type": "bool", "value": true}]}.
QJsonValue encodeValue(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return tagged("bool", v.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
        // Integers travel as text: a JSON number is a double and would lose digits past 2^53.
        return tagged("integer", QString::number(v.toLongLong()));
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = v.toDouble();
        const char* type = v.metaType().id() == QMetaType::Float ? "float" : "double";
        if (!std::isfinite(d))
            return tagged(type, QString::number(d));
        return tagged(type, d);
    }
    case QMetaType::QString:
        return tagged("string", v.toString());
    case QMetaType::QByteArray:
        return tagged("data", QString::fromLatin1(v.toByteArray().toBase64()));
    case QMetaType::QDateTime:
        // Seconds with a fraction: 1500 ms is stored as 1.5. Only the instant is kept, not the
        // time zone; it comes back in UTC.
        return tagged("date", double(v.toDateTime().toMSecsSinceEpoch()) / 1000.0);
    case QMetaType::QVariantList: {
        QJsonArray a;
        for (const QVariant& e : v.toList())
            a.append(encodeValue(e));
        return tagged("array", a);
    }
    case QMetaType::QVariantMap: {
        QJsonObject o;
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            o.insert(it.key(), encodeValue(it.value()));
        return tagged("dictionary", o);
    }
    default:
        // A null tells encode to leave the key out, so a value of a kind without a tag is not
        // saved.
        return QJsonValue();
    }
}

// The tag and the JSON kind must agree: {"type": "bool", "value": 1} matches no branch and gives
// none. One bad element makes its whole list or map fail, so a container is never returned with
// entries silently missing; decode then reports the top-level key.
std::optional<QVariant> decodeValue(const QJsonValue& j)
{
    if (!j.isObject())
        return std::nullopt;
    const QJsonObject o = j.toObject();
    const QString type = o.value(QStringLiteral("type")).toString();
    const QJsonValue value = o.value(QStringLiteral("value"));
    if (type == QLatin1String("bool") && value.isBool())
        return QVariant(value.toBool());
    if (type == QLatin1String("integer")) {
        bool ok = false;
        const qlonglong n = value.isString() ? value.toString().toLongLong(&ok) : 0;
        if (ok)
            return QVariant::fromValue(n);
        // A plain JSON number is accepted too, if it is whole: 5 is read as 5, while 5.5 is
        // refused rather than cut to 5.
        if (const auto whole = value.isDouble() ? wholeNumber(value.toDouble()) : std::nullopt)
            return QVariant::fromValue<qlonglong>(*whole);
        return std::nullopt;
    }
    if (type == QLatin1String("float") || type == QLatin1String("double")) {
        double d = 0;
        if (value.isDouble()) {
            d = value.toDouble();
        } else if (value.isString()) {
            bool ok = false;
            d = value.toString().toDouble(&ok);
            if (!ok)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        if (type == QLatin1String("float")) {
            // Casting a finite double outside the float range is undefined. Infinity and NaN have
            // float counterparts and pass.
            if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
                return std::nullopt; // beyond a float: not a value this store wrote
            return QVariant::fromValue(float(d));
        }
        return QVariant(d);
    }
    if (type == QLatin1String("string") && value.isString())
        return QVariant(value.toString());
    if (type == QLatin1String("data") && value.isString()) {
        // Strict decoding: by default Qt skips characters that are not Base64 and would return
        // altered bytes as if they were the stored ones.
        const auto decoded =
            QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return QVariant(*decoded);
    }
    if (type == QLatin1String("date") && value.isDouble()) {
        // The product can miss the whole millisecond by a tiny rounding error, which wholeNumber
        // would refuse, so it is rounded first: 1.5 gives 1500.
        const auto ms = wholeNumber(std::round(value.toDouble() * 1000.0));
        if (!ms)
            return std::nullopt;
        return QVariant(QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC));
    }
    if (type == QLatin1String("array") && value.isArray()) {
        QVariantList list;
        for (const QJsonValue& e : value.toArray()) {
            auto d = decodeValue(e);
            if (!d)
                return std::nullopt;
            list << *d;
        }
        return QVariant(list);
    }
    if (type == QLatin1String("dictionary") && value.isObject()) {
        QVariantMap map;
        const QJsonObject m = value.toObject();
        for (auto it = m.begin(); it != m.end(); ++it) {
            auto d = decodeValue(it.value());
            if (!d)
                return std::nullopt;
            map.insert(it.key(), *d);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

} // namespace

JsonFileDefaultsStorage::JsonFileDefaultsStorage(QString filePath) : m_filePath(std::move(filePath)) {}

QString JsonFileDefaultsStorage::defaultFilePath(const QString& bundleName)
{
    return AppPaths::configBase() + QLatin1Char('/') + bundleName + QStringLiteral("/preferences.json");
}

QVariantMap JsonFileDefaultsStorage::load()
{
    QFile file(m_filePath);
    // No file yet is an ordinary start: nothing is moved aside and later saves are allowed.
    if (!file.exists())
        return {};
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // Covers a failed open as well as a read that broke off part way, whose bytes must not be
    // parsed as the whole file.
    if (file.error() != QFileDevice::NoError) {
        // A file we cannot read still holds the user's preferences: never let a later save
        // replace it with the few values set in this run.
        const QString reason = file.errorString();
        file.close();
        keepAside(QStringLiteral("cannot be read (%1)").arg(reason));
        return {};
    }
    file.close();

    QString damage;
    QString unread;
    std::optional<QVariantMap> values = decode(bytes, &damage, &unread);
    if (!values) {
        // Keep the damaged file for the user instead of overwriting it with defaults.
        keepAside(QStringLiteral("is damaged (%1)").arg(damage));
        return {};
    }
    m_partlyRead = unread;
    if (!unread.isEmpty())
        qCWarning(lcPlatform, "Preferences file %s is read only in part (%s); it is copied aside before it is written",
                  qPrintable(m_filePath), qPrintable(unread));
    return *std::move(values);
}

// Gives none only when the outer structure is unusable: a syntax error, a root that is not an
// object, or no "values" object. A bad single entry costs just that entry. Both out pointers may
// be null, and *unread is set only on success.
std::optional<QVariantMap> JsonFileDefaultsStorage::decode(const QByteArray& contents, QString* damage, QString* unread)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(contents, &error);
    const QJsonValue values = doc.object().value(QStringLiteral("values"));
    if (error.error != QJsonParseError::NoError || !doc.isObject() || !values.isObject()) {
        if (damage)
            *damage = error.errorString();
        return std::nullopt;
    }

    QStringList left;
    // A missing format is undefined, which also differs from 1. Format 2 with a bad entry "a" ends
    // up as "format 2; unreadable values under a".
    const QJsonValue format = doc.object().value(QStringLiteral("format"));
    // Another format (a newer copy's) may hold what this one cannot see.
    if (format != QJsonValue(1))
        left.append(format.isDouble() ? QStringLiteral("format %1").arg(format.toDouble())
                                      : QStringLiteral("no known format"));
    QVariantMap out;
    QStringList unreadKeys;
    const QJsonObject o = values.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (auto v = decodeValue(it.value())) {
            out.insert(it.key(), *v);
        } else {
            qCWarning(lcPlatform, "Preferences: ignoring unreadable value under %s", qPrintable(it.key()));
            unreadKeys.append(it.key());
        }
    }
    if (!unreadKeys.isEmpty())
        left.append(QStringLiteral("unreadable values under %1").arg(unreadKeys.join(QStringLiteral(", "))));
    if (unread)
        *unread = left.join(QStringLiteral("; "));
    return out;
}

// Renaming keeps the bytes intact and frees the path for a new file. The time in the name keeps
// copies from different runs apart.
void JsonFileDefaultsStorage::keepAside(const QString& reason)
{
    const QString aside =
        m_filePath + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    if (QFile::rename(m_filePath, aside)) {
        qCWarning(lcPlatform, "Preferences file %s %s; moved aside to %s, starting from defaults",
                  qPrintable(m_filePath), qPrintable(reason), qPrintable(aside));
        return;
    }
    // Nothing clears this again, so save fails for the rest of this object's life.
    m_refusesWrites = true;
    qCWarning(lcPlatform,
              "Preferences file %s %s and cannot be moved aside; starting from defaults and leaving it "
              "untouched: preferences changed in this run are not saved",
              qPrintable(m_filePath), qPrintable(reason));
}

// False means save must give up. m_partlyRead is then kept, so the next save tries the copy again.
bool JsonFileDefaultsStorage::copyAsideBeforeWrite()
{
    if (m_partlyRead.isEmpty())
        return true;
    const QString aside =
        m_filePath + QStringLiteral(".partial-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    // On the disk before the original is written over: a power cut between the two must
    // not leave an empty copy of the only full one.
    const Status copied = PrivateFile::copyNew(m_filePath, aside, PrivateFile::CopySync::beforeReturn);
    // Gone meanwhile: nothing of it is left to lose.
    if (!copied && QFile::exists(m_filePath)) {
        qCWarning(lcPlatform,
                  "Preferences file %s cannot be copied aside (%s); not written, so that what it "
                  "holds beyond what was read is not lost",
                  qPrintable(m_filePath), qPrintable(copied.error()));
        return false;
    }
    if (copied)
        qCWarning(lcPlatform, "Preferences file %s was read only in part (%s); kept as it was in %s",
                  qPrintable(m_filePath), qPrintable(m_partlyRead), qPrintable(aside));
    // One copy is enough: once save has written the file, it holds nothing that was not read.
    m_partlyRead.clear();
    return true;
}

bool JsonFileDefaultsStorage::save(const QVariantMap& values)
{
    // Both guards come before anything on the disk is touched.
    if (m_refusesWrites)
        return false;
    if (!copyAsideBeforeWrite())
        return false;
    // On a first save the folder may not exist yet, and the write needs it.
    AppPaths::ensurePrivateFolder(QFileInfo(m_filePath).path());
    const Status written = PrivateFile::writeAtomically(m_filePath, encode(values));
    if (!written) {
        qCWarning(lcPlatform, "Preferences file %s cannot be written: %s", qPrintable(m_filePath),
                  qPrintable(written.error()));
        return false;
    }
    return true;
}

QByteArray JsonFileDefaultsStorage::encode(const QVariantMap& values)
{
    QJsonObject o;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QJsonValue v = encodeValue(it.value());
        // Skipped rather than stored as null, which decode would report as unreadable at the next
        // load.
        if (!v.isNull())
            o.insert(it.key(), v);
    }
    const QJsonObject root{{QStringLiteral("format"), 1}, {QStringLiteral("values"), o}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
