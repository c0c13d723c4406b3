/*
 * Lets blocking callers share one Qt HTTP client that lives on a thread of its own. data() queues
 * a request there and sleeps on a PendingCall until an outcome, a cancellation or the deadline
 * wakes it; the client's callback delivers the outcome through finish(). The PendingCall has
 * shared ownership, since a caller may leave while the exchange still runs. stateMutex orders
 * queued work against stop(), while each call's own mutex guards its outcome and callerGaveUp.
 */
#include "cloud/LLMAPITransport.h"

#include "cloud/CancellationToken.h"
#include "platform/PostToOwner.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// Provider answers may set cookies; none is ever kept or sent.
class RefusingCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// One request in flight, shared between the waiting caller and the transport thread.
struct PendingCall {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<HttpExchange::Outcome> outcome;
    bool callerGaveUp = false; // the caller's token was cancelled
    // Transport thread only: aborts the exchange.
    CancellationToken* abort = nullptr;
};

// The first outcome stands: once stop() has stored cancelled, a later answer from the exchange is
// dropped. Notifying after the lock is released lets the woken caller take the mutex at once.
void finish(const std::shared_ptr<PendingCall>& call, HttpExchange::Outcome outcome)
{
    {
        std::lock_guard lock(call->mutex);
        if (!call->outcome)
            call->outcome = std::move(outcome);
    }
    call->changed.notify_all();
}

} // namespace

struct LLMAPITransport::Worker {
    QThread thread;
    QObject* home = nullptr;                            // lives on `thread`
    QNetworkAccessManager* network = nullptr;           // transport thread only
    std::vector<std::shared_ptr<PendingCall>> inFlight; // transport thread only
    std::mutex stateMutex;
    bool stopped = false;

    // Queues work on the transport's thread unless the transport has stopped. Under the
    // same lock as the stop, so all work queued here runs before the stop's clean-up,
    // which cancels what it finds, and nothing reaches `home` after it is gone.
    template <typename Work> bool postUnlessStopped(Work&& work)
    {
        std::lock_guard lock(stateMutex);
        if (stopped)
            return false;
        postToOwner(home, std::forward<Work>(work));
        return true;
    }

    void stop()
    {
        {
            std::lock_guard lock(stateMutex);
            if (stopped)
                return;
            stopped = true;
        }
        // Blocks until the clean-up has run on the transport thread, where the client lives and
        // must be deleted. Called from that thread itself, this would deadlock.
        QMetaObject::invokeMethod(
            home,
            [this] {
                // Nobody may wait for a request that can no longer finish.
                for (const auto& call : inFlight)
                    finish(call, URLLoadingError(URLLoadingError::Code::cancelled));
                inFlight.clear();
                delete network;
                network = nullptr;
            },
            Qt::BlockingQueuedConnection);
        // `home`, with the tokens it still owns, can be deleted from this thread only once its own
        // thread has ended.
        thread.quit();
        thread.wait();
        delete home;
        home = nullptr;
    }
};

LLMAPITransport::LLMAPITransport(Limits limits) : m_limits(limits), m_worker(std::make_unique<Worker>())
{
    m_worker->thread.setObjectName(QStringLiteral("LLMAPITransport"));
    m_worker->home = new QObject;
    m_worker->home->moveToThread(&m_worker->thread);
    m_worker->thread.start();
    Worker* worker = m_worker.get();
    // The client has to be made on the thread it works on, the one its parent `home` lives on.
    // Blocking here means no caller can see the transport before `network` is set.
    QMetaObject::invokeMethod(
        worker->home,
        [worker] {
            worker->network = new QNetworkAccessManager(worker->home);
            worker->network->setCookieJar(new RefusingCookieJar(worker->network));
            worker->network->setCache(nullptr);
        },
        Qt::BlockingQueuedConnection);
}

LLMAPITransport::~LLMAPITransport()
{
    stop();
}

void LLMAPITransport::stop()
{
    m_worker->stop();
}

LLMAPITransport& LLMAPITransport::shared()
{
    // Held by a pointer that is never deleted, so no static destructor runs at exit; the post
    // routine ends the thread instead.
    static LLMAPITransport* const instance = [] {
        auto* transport = new LLMAPITransport(Limits{});
        // Its thread must end before the application object does.
        qAddPostRoutine([] { shared().stop(); });
        return transport;
    }();
    return *instance;
}

std::optional<HttpExchange::Outcome> LLMAPITransport::data(const QNetworkRequest& request, const QByteArray& method,
                                                           const QByteArray& body,
                                                           const CancellationToken* cancellation,
                                                           std::optional<Clock::time_point> deadline)
{
    auto call = std::make_shared<PendingCall>();
    {
        std::lock_guard lock(m_worker->stateMutex);
        if (m_worker->stopped)
            return URLLoadingError(URLLoadingError::Code::cancelled);
    }

    QMetaObject::Connection cancelConnection;
    if (cancellation) {
        // Runs on the thread that cancels; it only flags the call and wakes the caller.
        cancelConnection = QObject::connect(cancellation, &CancellationToken::cancelled, [call] {
            {
                std::lock_guard lock(call->mutex);
                call->callerGaveUp = true;
            }
            call->changed.notify_all();
        });
        // Checked after connecting, not before: a cancellation falling between an earlier check
        // and the connection would go unnoticed.
        if (cancellation->isCancelled()) {
            QObject::disconnect(cancelConnection);
            return URLLoadingError(URLLoadingError::Code::cancelled);
        }
    }

    QNetworkRequest prepared = request;
    prepared.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    prepared.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Manual stops the client from loading or saving cookies by itself and from reusing cached
    // credentials; the refusing jar backs this up for cookies.
    prepared.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    prepared.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    prepared.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

    Worker* worker = m_worker.get();
    const HttpExchange::Limits limits{m_limits.inactivityMs, m_limits.totalMs};
    const bool queued = worker->postUnlessStopped([worker, call, prepared, method, body, limits] {
        if (!worker->network) {
            finish(call, URLLoadingError(URLLoadingError::Code::cancelled));
            return;
        }
        // The token is made on this thread because its parent lives here. The call is registered
        // before send(), so the callback would find it in inFlight even if it ran at once.
        call->abort = new CancellationToken(worker->home);
        worker->inFlight.push_back(call);
        HttpExchange::send(*worker->network, prepared, method, body, limits, call->abort, worker->home,
                           [worker, call](HttpExchange::Outcome outcome) {
                               std::erase(worker->inFlight, call);
                               call->abort->deleteLater();
                               // Cleared so that an abort queued by a departing caller finds null,
                               // not a token due for deletion.
                               call->abort = nullptr;
                               finish(call, std::move(outcome));
                           });
    });
    if (!queued) {
        if (cancellation)
            QObject::disconnect(cancelConnection);
        return URLLoadingError(URLLoadingError::Code::cancelled);
    }

    std::unique_lock lock(call->mutex);
    // Tested before sleeping and after each wake-up, so an outcome stored before this point is not
    // missed and a spurious wake-up does no harm.
    const auto settled = [&] { return call->outcome.has_value() || call->callerGaveUp; };
    bool deadlinePassed = false;
    if (deadline)
        deadlinePassed = !call->changed.wait_until(lock, *deadline, settled);
    else
        call->changed.wait(lock, settled);
    std::optional<HttpExchange::Outcome> outcome = call->outcome;
    const bool gaveUp = call->callerGaveUp;
    lock.unlock();
    if (cancellation)
        QObject::disconnect(cancelConnection);

    // An outcome that is already there wins over a cancellation or a deadline that came at the
    // same moment.
    if (outcome)
        return outcome;
    // The caller leaves without waiting for the abort. The token may be touched only on the
    // transport thread, hence the queued work; the callback then still runs finish() on the shared
    // call, which nobody reads any more.
    worker->postUnlessStopped([call] {
        if (call->abort)
            call->abort->cancel();
    });
    if (gaveUp || !deadlinePassed)
        return URLLoadingError(URLLoadingError::Code::cancelled);
    return std::nullopt;
}
