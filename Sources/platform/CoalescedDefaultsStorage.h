#pragma once

#include "platform/UserDefaultsStorage.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// Puts off the writes of another store so that a burst of changes (typing in a field
// bound to a preference) costs one write: save() only keeps the values and arms a timer;
// the last values reach the inner store `delay` after the first unsaved change, at
// application quit, at flush(), when this store is destroyed and when the process calls
// exit() with the store still alive (as Qt does when the X server goes away).
//
// A write the inner store refuses (a full disk) loses nothing: the values stay pending
// and are written again at the next change, `retry` after the failure, at quit and at
// the end. The outcome of each write goes to the late-write handler.
//
// Main thread only (the timers run on its event loop). save() returns whether the inner
// store took the last write that reached it (true before any).
class CoalescedDefaultsStorage : public QObject, public UserDefaultsStorage {
    Q_OBJECT
public:
    static constexpr int defaultDelayMs = 500;
    static constexpr int defaultRetryMs = 30000;

    explicit CoalescedDefaultsStorage(std::unique_ptr<UserDefaultsStorage> inner, int delayMs = defaultDelayMs,
                                      int retryMs = defaultRetryMs);
    ~CoalescedDefaultsStorage() override;

    QVariantMap load() override;
    bool save(const QVariantMap& values) override;
    void setLateWriteHandler(std::function<void(bool written)> handler) override;

    // Writes the pending values now, if any; the inner store's answer, true when nothing waited.
    bool flush();
    // The same for a process that is ending through exit(): the outcome goes to nobody,
    // since nothing that shows it may run any more.
    bool flushAtExit();
    bool hasPendingWrite() const { return m_pending.has_value(); }
    // While held, nothing reaches the inner store (another process owns the file then);
    // the values are still kept, and released ones follow the usual delay.
    void holdWrites(bool held);

private:
    bool writePending(bool report);

    std::unique_ptr<UserDefaultsStorage> m_inner;
    std::optional<QVariantMap> m_pending;
    QTimer m_timer;
    QTimer m_retryTimer;
    std::function<void(bool)> m_lateWriteHandler;
    bool m_lastWriteOk = true;
    bool m_held = false;
};
