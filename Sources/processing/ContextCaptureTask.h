#pragma once

#include "context/AppContext.h"

#include <QObject>

#include <optional>

// The collection of one recording's context, running beside the recording. Whoever
// collects publishes the value once; whoever waits for it listens to finished().
// Main thread only.
class ContextCaptureTask : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The first publication wins; a cancelled task ignores it.
    void publish(const std::optional<AppContext>& context);
    // A cancelled task never finishes: its late value reaches nobody.
    void cancel() { m_cancelled = true; }

    bool isFinished() const { return m_finished; }
    bool isCancelled() const { return m_cancelled; }
    const std::optional<AppContext>& value() const { return m_value; }

Q_SIGNALS:
    void finished();

private:
    bool m_finished = false;
    bool m_cancelled = false;
    std::optional<AppContext> m_value;
};
