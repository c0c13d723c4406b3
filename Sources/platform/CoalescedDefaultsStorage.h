#pragma once

#include "platform/UserDefaultsStorage.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

// Puts off the writes of another store so that a burst of changes (typing in a field
// bound to a preference) costs one write: save() only keeps the values and arms a timer;
// the last values reach the inner store `delay` after the first unsaved change, at
// application quit, at flush(), when this store is destroyed and when the process calls
// exit() with the store still alive (as Qt does when the X server goes away).
//
// Main thread only (the timer runs on its event loop). save() returns whether the inner
// store took the last write that reached it (true before any).
class CoalescedDefaultsStorage : public QObject, public UserDefaultsStorage {
    Q_OBJECT
public:
    static constexpr int defaultDelayMs = 500;

    explicit CoalescedDefaultsStorage(std::unique_ptr<UserDefaultsStorage> inner, int delayMs = defaultDelayMs);
    ~CoalescedDefaultsStorage() override;

    QVariantMap load() override;
    bool save(const QVariantMap& values) override;

    // Writes the pending values now, if any; the inner store's answer, true when nothing waited.
    bool flush();
    bool hasPendingWrite() const { return m_pending.has_value(); }
    // While held, nothing reaches the inner store (another process owns the file then);
    // the values are still kept, and released ones follow the usual delay.
    void holdWrites(bool held);

private:
    std::unique_ptr<UserDefaultsStorage> m_inner;
    std::optional<QVariantMap> m_pending;
    QTimer m_timer;
    bool m_lastWriteOk = true;
    bool m_held = false;
};
