#pragma once

#include "platform/UserDefaultsStorage.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

// The application's preference domain: typed values under string keys, kept in a
// UserDefaultsStorage. The getters coerce the way preference code expects:
//  - string(): a string, or the text of a number; anything else is absent.
//  - boolValue(): a bool, a number (non-zero is true), or the strings "true"/"YES"/"1"
//    (any letter case); anything else is false.
//  - integer(), floatValue(), doubleValue(): a number, a bool (1/0) or a numeric string;
//    anything else is 0.
//  - data(), date(), array(), dictionary(): only a value of exactly that kind.
// Every setter writes the store at once. Main thread only.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(std::unique_ptr<UserDefaultsStorage> storage, QObject* parent = nullptr);
    ~UserDefaults() override;

    bool hasObject(const QString& key) const { return m_values.contains(key); }
    QVariant object(const QString& key) const { return m_values.value(key); }
    QStringList keys() const { return m_values.keys(); }

    std::optional<QString> string(const QString& key) const;
    std::optional<QStringList> stringArray(const QString& key) const;
    bool boolValue(const QString& key) const;
    qint64 integer(const QString& key) const;
    float floatValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QDateTime> date(const QString& key) const;
    std::optional<QVariantList> array(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setFloat(const QString& key, float value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);
    void setDate(const QString& key, const QDateTime& value);
    void setStringArray(const QString& key, const QStringList& value);
    // Any value of the kinds listed in UserDefaultsStorage; an invalid QVariant removes the key.
    void setObject(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Whether the last write reached the store (for a store that puts its writes off, the
    // last one it made); lastWriteSucceededChanged tells when that changes.
    bool lastWriteSucceeded() const { return m_lastWriteOk; }

    // True for the value kinds a store can hold.
    static bool isStorableValue(const QVariant& value);

Q_SIGNALS:
    // Emitted after a key was set or removed.
    void valueChanged(const QString& key);
    void lastWriteSucceededChanged(bool succeeded);

private:
    void store(const QString& key, const QVariant& value);
    void noteWrite(bool written);

    std::unique_ptr<UserDefaultsStorage> m_storage;
    QVariantMap m_values;
    bool m_lastWriteOk = true;
};
