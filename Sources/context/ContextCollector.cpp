/*
 * Runs each context collection on a private thread pool and posts the result back to its owner,
 * sharing one cancellation token among all collections.
 */
#include "context/ContextCollector.h"

#include "cloud/CancellationToken.h"
#include "context/AppContextService.h"
#include "platform/PostToOwner.h"

#include <QThreadPool>

ContextCollector::ContextCollector(WindowContextReader* reader)
    : m_reader(reader), m_cancellation(std::make_unique<CancellationToken>()), m_pool(std::make_unique<QThreadPool>())
{
    // At most four collections run at once; further ones queue.
    m_pool->setMaxThreadCount(4);
}

ContextCollector::~ContextCollector()
{
    // Order matters: cancel running requests, drop queued work, then wait, since workers still use
    // the token and reader.
    m_cancellation->cancel();
    m_pool->clear();
    m_pool->waitForDone();
}

void ContextCollector::collect(std::shared_ptr<const AppContextService> service, QObject* context,
                               std::function<void(const AppContext&)> done)
{
    // Copied to locals so the task does not capture this; the shared pointer keeps the service
    // alive.
    WindowContextReader* reader = m_reader;
    const CancellationToken* cancellation = m_cancellation.get();
    runThenPostToOwner(
        *m_pool, context,
        [service, reader, cancellation]() -> AppContext { return service->collectContext(reader, cancellation); },
        done);
}
