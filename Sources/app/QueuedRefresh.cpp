/*
 * Folds repeated refresh requests into one queued call on the event loop.
 */
#include "app/QueuedRefresh.h"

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
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            // Cleared first, so a request made during the refresh queues another.
            m_pending = false;
            m_refresh();
        },
        Qt::QueuedConnection);
}
