#pragma once

#include <QObject>

// Lets the owner of an operation stop it: requests that were handed the token abort
// when it is cancelled, and later operations fail at once with a cancellation.
// Main thread only.
class CancellationToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isCancelled() const { return m_cancelled; }
    void cancel();

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};
