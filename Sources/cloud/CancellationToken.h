#pragma once

#include <QObject>

#include <atomic>

// Lets the owner of an operation stop it: requests that were handed the token abort
// when it is cancelled, and later operations fail at once with a cancellation.
// Cancelled on the main thread; isCancelled() may be asked from any thread (a worker
// that blocks on a request checks it).
class CancellationToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isCancelled() const { return m_cancelled; }
    void cancel();

signals:
    void cancelled();

private:
    std::atomic<bool> m_cancelled = false;
};
