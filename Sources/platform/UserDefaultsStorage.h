#pragma once

#include <QVariantMap>

#include <functional>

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
    // For a store whose writes land after save() has returned (it puts them off): called
    // on the main thread with the outcome of each such write. A store that writes inside
    // save() never calls it. An empty handler removes it.
    virtual void setLateWriteHandler(std::function<void(bool written)> handler) { Q_UNUSED(handler) }
};
