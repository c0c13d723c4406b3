/*
 * Reads preferences from an in-memory map and writes the whole map back on each change. The
 * constructor fills m_values once from the storage, and the getters then look only there, coercing
 * by the stored metatype. Setters end in store() and removals in remove(); both change the map
 * first, save it, pass the outcome to noteWrite() and then announce the key, so a listener that
 * reads back sees the new state. With a null storage the map alone is the store and each write
 * counts as successful.
 */
#include "platform/UserDefaults.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace {

// Bool counts as a number here so the numeric getters read it as 1 or 0. A getter that treats
// bools differently must test for Bool before calling this.
bool isNumber(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Floating values are told apart because integer() must cut off the fraction and check the range,
// while QVariant's own conversion would round: 2.7 has to read as 2, not 3.
bool isFloating(const QVariant& v)
{
    const int id = v.metaType().id();
    return id == QMetaType::Float || id == QMetaType::Double;
}

// The whole trimmed text must be a number: " 12 " gives 12, "12abc" gives none. Texts such as
// "inf" and "nan" parse but are turned away here.
std::optional<double> numericString(const QString& s)
{
    bool ok = false;
    const double d = s.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// The whole part of a number when a qint64 holds it; a number beyond that range reads as
// a mistyped value does (0), since casting it would be undefined.
qint64 integerPart(double d)
{
    // The upper bound is exclusive: 2^63 is one more than the largest qint64, while -2^63 is
    // itself representable.
    if (!std::isfinite(d) || d < -0x1p63 || d >= 0x1p63)
        return 0;
    return static_cast<qint64>(d);
}

} // namespace

UserDefaults::UserDefaults(std::unique_ptr<UserDefaultsStorage> storage, QObject* parent)
    : QObject(parent), m_storage(std::move(storage))
{
    if (m_storage) {
        m_values = m_storage->load();
        // The handler captures this, which is why the destructor takes it back before the storage
        // is destroyed.
        m_storage->setLateWriteHandler([this](bool written) { noteWrite(written); });
    }
}

UserDefaults::~UserDefaults()
{
    // The store's last write, as it goes, has nobody left to tell.
    if (m_storage)
        m_storage->setLateWriteHandler({});
}

void UserDefaults::noteWrite(bool written)
{
    // Only a change is signalled. From the initial true, a first failed write signals false, a
    // second failure is silent, and the next success signals true.
    const bool changed = written != m_lastWriteOk;
    m_lastWriteOk = written;
    if (changed)
        Q_EMIT lastWriteSucceededChanged(written);
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (v.metaType().id() == QMetaType::QString)
        return v.toString();
    // Tested ahead of isNumber(), which also accepts bools; QVariant's own text for a bool would
    // be "true" or "false".
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // The shortest text that reads back as the same double: 2.5 gives "2.5" and 1.0 gives "1".
    if (isFloating(v))
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (isNumber(v))
        return QString::number(v.toLongLong());
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringArray(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (v.metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList out;
    // All or nothing: one element that is not a string makes the whole array absent, while an
    // empty list stays an empty list.
    for (const QVariant& e : v.toList()) {
        if (e.metaType().id() != QMetaType::QString)
            return std::nullopt;
        out << e.toString();
    }
    return out;
}

bool UserDefaults::boolValue(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    if (isNumber(v))
        return v.toDouble() != 0.0;
    if (v.metaType().id() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes"))
            return true;
        // Other texts count by their numeric value: "1" and "0.5" are true, "0" and "no" are
        // false.
        const auto n = numericString(s);
        return n && *n != 0.0;
    }
    return false;
}

qint64 UserDefaults::integer(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (isFloating(v))
        return integerPart(v.toDouble());
    if (isNumber(v))
        return v.toLongLong();
    if (v.metaType().id() == QMetaType::QString) {
        // Whole numbers are parsed directly first, since a double loses digits beyond 2^53:
        // "9007199254740993" would come back ending in 2. Only then is the text read as a double,
        // so "3.9" gives 3 and "1e3" gives 1000.
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
        const auto d = numericString(v.toString());
        return d ? integerPart(*d) : 0;
    }
    return 0;
}

double UserDefaults::doubleValue(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (isNumber(v))
        return v.toDouble();
    if (v.metaType().id() == QMetaType::QString)
        return numericString(v.toString()).value_or(0.0);
    return 0.0;
}

float UserDefaults::floatValue(const QString& key) const
{
    const double d = doubleValue(key);
    // Beyond a float's range the conversion is undefined: read it as a mistyped value.
    if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
        return 0.0f;
    return static_cast<float>(d);
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (v.metaType().id() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

std::optional<QDateTime> UserDefaults::date(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (v.metaType().id() != QMetaType::QDateTime)
        return std::nullopt;
    return v.toDateTime();
}

std::optional<QVariantList> UserDefaults::array(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (v.metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    return v.toList();
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (v.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    return v.toMap();
}

void UserDefaults::setBool(const QString& key, bool value) { store(key, QVariant(value)); }
void UserDefaults::setInteger(const QString& key, qint64 value) { store(key, QVariant::fromValue<qlonglong>(value)); }
void UserDefaults::setFloat(const QString& key, float value) { store(key, QVariant::fromValue(value)); }
void UserDefaults::setDouble(const QString& key, double value) { store(key, QVariant(value)); }
void UserDefaults::setString(const QString& key, const QString& value) { store(key, QVariant(value)); }
void UserDefaults::setData(const QString& key, const QByteArray& value) { store(key, QVariant(value)); }
void UserDefaults::setDate(const QString& key, const QDateTime& value) { store(key, QVariant(value)); }

void UserDefaults::setStringArray(const QString& key, const QStringList& value)
{
    // Stored as a QVariantList because that is the only list type stringArray(), array() and the
    // storage know.
    QVariantList list;
    list.reserve(value.size());
    for (const QString& s : value)
        list << QVariant(s);
    store(key, list);
}

void UserDefaults::setObject(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    if (value.metaType().id() == QMetaType::QStringList) {
        setStringArray(key, value.toStringList());
        return;
    }
    // Widened so that a top-level integer has the same stored type whichever setter wrote it.
    if (value.metaType().id() == QMetaType::Int || value.metaType().id() == QMetaType::UInt) {
        setInteger(key, value.toLongLong());
        return;
    }
    // A refused value leaves the key's present value in place, with no write and no signal.
    if (!isStorableValue(value)) {
        qWarning("UserDefaults: value of type %s for key %s is not storable", value.typeName(), qPrintable(key));
        return;
    }
    store(key, value);
}

void UserDefaults::remove(const QString& key)
{
    // Removing an absent key neither writes nor signals.
    if (m_values.remove(key) == 0)
        return;
    noteWrite(m_storage ? m_storage->save(m_values) : true);
    Q_EMIT valueChanged(key);
}

// Lists and maps are checked recursively, so one unsuitable element at any depth refuses the whole
// container; an empty container passes.
bool UserDefaults::isStorableValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDateTime:
        return true;
    case QMetaType::QVariantList:
        for (const QVariant& e : value.toList())
            if (!isStorableValue(e))
                return false;
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap m = value.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            if (!isStorableValue(it.value()))
                return false;
        return true;
    }
    default:
        return false;
    }
}

// The map keeps the new value even when the save fails, and the next save carries it again.
// Storing an equal value still writes and signals.
void UserDefaults::store(const QString& key, const QVariant& value)
{
    m_values.insert(key, value);
    noteWrite(m_storage ? m_storage->save(m_values) : true);
    Q_EMIT valueChanged(key);
}
