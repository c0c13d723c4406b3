/*
 * Stores the first context published before any cancellation, then signals it, so directly
 * connected slots already find it in value().
 */
#include "processing/ContextCaptureTask.h"

void ContextCaptureTask::publish(const std::optional<AppContext>& context)
{
    if (m_finished || m_cancelled)
        return;
    m_finished = true;
    m_value = context;
    Q_EMIT finished();
}
