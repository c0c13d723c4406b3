/*
 * Merges requests through one pending flag: the first queues a run, through the gate if one is
 * set, and later ones return until that run starts the refresh.
 */
#include "ui/QueuedRefresh.h"

#include "platform/PostToOwner.h"
#include "ui/ViewRefreshGate.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

QueuedRefresh::QueuedRefresh(QObject* context, std::function<void()> refresh)
    : m_context(context), m_refresh(std::move(refresh))
{
}

void QueuedRefresh::request()
{
    if (m_pending)
        return;
    m_pending = true;
    if (m_gate) {
        m_gate->afterHolds(m_context, [this] { run(); });
        return;
    }
    postToOwner(m_context, [this] { run(); });
}

void QueuedRefresh::run()
{
    // Asked for before a hold began, due while it lasts: it waits as well.
    if (m_gate && m_gate->isHeld()) {
        m_gate->afterHolds(m_context, [this] { run(); });
        return;
    }
    // Cleared before the call, so a request made during the refresh queues another run.
    m_pending = false;
    m_refresh();
}
