#pragma once

#include <QList>

#include <functional>

class Clipboard;
class QObject;
class Scheduler;

// Waits without holding up the thread until none of the clipboards has a read of another
// program's contents under way: one made ahead when the recording began that is still
// receiving from an owner that still answers (a large image takes its owner seconds).
// Each such read ends by its own bound, and a read whose owner stops answering stops
// counting; `limitSeconds` guards against one that would do neither.
class ClipboardReadWait {
public:
    ClipboardReadWait(Scheduler& scheduler, QList<Clipboard*> clipboards);

    bool underWay() const;
    // Runs `then` once none is under way: within this call when none is, else from the
    // scheduler. Never when `context` is destroyed first.
    void whenDone(QObject* context, std::function<void()> then, double limitSeconds = 11.0) const;

    static constexpr double pollIntervalSeconds = 0.01;

private:
    Scheduler& m_scheduler;
    QList<Clipboard*> m_clipboards;
};
