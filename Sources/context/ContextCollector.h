#pragma once

#include "context/AppContext.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AppContextService;
class CancellationToken;
class QThreadPool;
class WindowContextReader;

// Runs context collections on workers of its own and hands each result back on the
// main thread. Going away cancels the summary requests still under way and waits for
// the workers, whose remaining reads are each bounded by the reader's time limit.
class ContextCollector {
public:
    // `reader` (not owned, may be null) must outlive the collector.
    explicit ContextCollector(WindowContextReader* reader);
    ~ContextCollector();
    ContextCollector(const ContextCollector&) = delete;
    ContextCollector& operator=(const ContextCollector&) = delete;

    // Main thread. `done` runs later on the main thread while `context` exists.
    void collect(std::shared_ptr<const AppContextService> service, QObject* context,
                 std::function<void(const AppContext&)> done);

private:
    WindowContextReader* m_reader;
    std::unique_ptr<CancellationToken> m_cancellation;
    std::unique_ptr<QThreadPool> m_pool;
};
