#pragma once

#include <QVariantMap>

// Where the user defaults live between runs. The values are typed QVariants:
// bool, qlonglong, float, double, QString, QByteArray, QDateTime, QVariantList
// and QVariantMap (whose elements are typed the same way).
class UserDefaultsStorage {
public:
    virtual ~UserDefaultsStorage() = default;
    // Main thread. Returns every stored value; an unreadable store gives an empty map
    // (the implementation keeps the unreadable copy aside and logs why).
    virtual QVariantMap load() = 0;
    // Main thread, blocks until written. Replaces the whole store atomically;
    // false when the write failed (the previous contents are then unchanged).
    virtual bool save(const QVariantMap& values) = 0;
};
