#pragma once

#include <functional>

class QObject;
class ViewRefreshGate;

// Runs a view's refresh on the next turn of the event loop, once for a burst of requests.
// The state's change signals come before the new value is stored, so a view that
// redrew at once would show the old value. Main thread only.
class QueuedRefresh {
public:
    // The queued call belongs to `context`: it is dropped when that object is gone first.
    // Meant as a member of `context`, so that it lives as long as the calls it queues.
    QueuedRefresh(QObject* context, std::function<void()> refresh);

    QueuedRefresh(const QueuedRefresh&) = delete;
    QueuedRefresh& operator=(const QueuedRefresh&) = delete;

    // Returns at once; the refresh runs later, and only once however often this is called
    // before it runs.
    void request();

    bool isPending() const { return m_pending; }

    // From now on the refresh waits while `gate` is held; the gate must outlive this.
    void setGate(ViewRefreshGate* gate) { m_gate = gate; }

private:
    void run();

    QObject* m_context;
    std::function<void()> m_refresh;
    ViewRefreshGate* m_gate = nullptr;
    bool m_pending = false;
};
