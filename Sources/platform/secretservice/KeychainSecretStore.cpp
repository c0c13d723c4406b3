#include "platform/secretservice/KeychainSecretStore.h"

#include "platform/Logging.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QPair>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <functional>
#include <memory>
#include <utility>

namespace {

using Key = QPair<QString, QString>;

// Written on the store's thread; read by the caller only after `done` was acquired.
struct JobOutcome {
    QSemaphore done;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QByteArray data;
};

using Finished = std::function<void(const JobOutcome&)>;

// Whether the keyring's default collection, where the items of this store live, is
// locked. Asked on the stores' thread, with a short bound; unknown counts as unlocked.
bool defaultCollectionLocked()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

// Starts one job on the store's thread. `finished` runs there with the answer before a
// waiting caller is woken, also when that caller has stopped waiting.
template <typename MakeJob>
std::shared_ptr<JobOutcome> startJob(QObject* context, MakeJob makeJob, Finished finished = {})
{
    auto outcome = std::make_shared<JobOutcome>();
    QMetaObject::invokeMethod(
        context,
        [outcome, makeJob, finished = std::move(finished)]() {
            QKeychain::Job* job = makeJob();
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, [outcome, finished](QKeychain::Job* j) {
                outcome->error = j->error();
                outcome->errorString = j->errorString();
                // Behind a lock the keyring shows no items: "not found" then proves nothing,
                // and a deletion that met no item removed nothing.
                const bool isDelete = qobject_cast<QKeychain::DeletePasswordJob*>(j) != nullptr;
                const bool foundNothing =
                    outcome->error == QKeychain::EntryNotFound || (isDelete && outcome->error == QKeychain::NoError);
                if (foundNothing && defaultCollectionLocked()) {
                    outcome->error = QKeychain::AccessDenied;
                    outcome->errorString = QStringLiteral("the keyring is locked");
                }
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
                    outcome->data = read->binaryData();
                if (finished)
                    finished(*outcome);
                outcome->done.release();
            });
            job->start();
        },
        Qt::QueuedConnection);
    return outcome;
}

bool answered(JobOutcome& outcome, int timeoutMs)
{
    return outcome.done.tryAcquire(1, timeoutMs);
}

const QString& notAnsweredText()
{
    static const QString text = QStringLiteral("the secret store did not answer in time");
    return text;
}

SecretStore::ReadResult readResultOf(const JobOutcome& outcome)
{
    SecretStore::ReadResult result;
    if (outcome.error == QKeychain::NoError) {
        result.status = SecretStore::ReadStatus::Found;
        result.data = outcome.data;
    } else if (outcome.error == QKeychain::EntryNotFound) {
        result.status = SecretStore::ReadStatus::NotFound;
    } else {
        result.status = SecretStore::ReadStatus::Failed;
        result.error = outcome.errorString;
    }
    return result;
}

SecretStore::ReadResult failedRead(const QString& error)
{
    return {SecretStore::ReadStatus::Failed, {}, error};
}

QKeychain::Job* readJob(const QString& service, const QString& account)
{
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

} // namespace

// The kept answers of the prefetched items. An entry is pending while a job for the item
// is outstanding and settled once the store answered; each job carries the generation it
// started with, so a late answer never overwrites what a newer write or removal stored.
// A failed answer drops the entry: the next read asks the store again.
struct KeychainSecretStore::Shared {
    struct Entry {
        bool settled = false;
        quint64 generation = 0;
        ReadResult result;
    };

    QMutex mutex;
    QSet<Key> tracked;
    QHash<Key, Entry> entries;
    quint64 nextGeneration = 0;
    QSemaphore prefetched;

    bool isTracked(const Key& key)
    {
        QMutexLocker lock(&mutex);
        return tracked.contains(key);
    }

    quint64 begin(const Key& key)
    {
        QMutexLocker lock(&mutex);
        const quint64 generation = ++nextGeneration;
        entries.insert(key, Entry{false, generation, {}});
        return generation;
    }

    void settle(const Key& key, quint64 generation, const ReadResult& result)
    {
        QMutexLocker lock(&mutex);
        const auto it = entries.find(key);
        if (it == entries.end() || it->generation != generation)
            return;
        if (result.status == ReadStatus::Failed) {
            entries.erase(it);
            return;
        }
        it->settled = true;
        it->result = result;
    }

    // The kept answer, a failure while one is outstanding, or none: ask the store.
    std::optional<ReadResult> kept(const Key& key)
    {
        QMutexLocker lock(&mutex);
        const auto it = entries.constFind(key);
        if (it == entries.constEnd())
            return std::nullopt;
        if (it->settled)
            return it->result;
        return failedRead(QStringLiteral("the secret store has not answered yet"));
    }
};

// The caller's side of one write or removal: its outcome is handed over once, by the
// store's answer or by the time limit, whichever comes first.
struct KeychainSecretStore::Change {
    QString what; // "write" or "delete", for the log
    QString service;
    Completion done;
    bool delivered = false;

    void deliver(const Status& status, bool late)
    {
        if (delivered) {
            if (late)
                qCWarning(lcPlatform,
                          "Secret store %s for service %s answered after its time limit (%s); not reported again",
                          qPrintable(what), qPrintable(service), status ? "done" : qPrintable(status.error()));
            return;
        }
        delivered = true;
        if (!status)
            qCWarning(lcPlatform, "Secret store %s failed for service %s: %s", qPrintable(what), qPrintable(service),
                      qPrintable(status.error()));
        if (done)
            done(status);
    }
};

// Where outcomes are delivered: an object on the thread that made the store. Cleared
// (under the lock) when the store goes, so a late answer has nowhere to go.
struct KeychainSecretStore::Home {
    QMutex mutex;
    QObject* object = nullptr;

    void post(const std::shared_ptr<Change>& change, const Status& status)
    {
        QMutexLocker lock(&mutex);
        if (object)
            QMetaObject::invokeMethod(
                object, [change, status] { change->deliver(status, true); }, Qt::QueuedConnection);
    }
};

namespace {

// One thread for every store of the process: the Secret Service library keeps its
// connection for the whole process, bound to the thread that first used it, so a
// second thread would never hear its answers. Stopped (with a bound) when the
// application object goes.
QThread* storeThread()
{
    static QThread* thread = [] {
        auto* t = new QThread;
        t->setObjectName(QStringLiteral("SecretStore"));
        t->start();
        if (QCoreApplication::instance()) {
            qAddPostRoutine([] {
                QThread* running = storeThread();
                running->quit();
                // A thread stuck inside the bus library must not hold up quitting.
                if (!running->wait(QDeadlineTimer(2000)))
                    qCWarning(lcPlatform, "Secret store: its thread did not stop; leaving it behind");
            });
        }
        return t;
    }();
    return thread;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(int timeoutMs)
    : m_timeoutMs(timeoutMs), m_shared(std::make_shared<Shared>()), m_home(std::make_shared<Home>())
{
    m_context = new QObject;
    m_context->moveToThread(storeThread());
    m_home->object = new QObject;
}

KeychainSecretStore::~KeychainSecretStore()
{
    // Jobs already started finish on their own; their answers go nowhere.
    m_context->deleteLater();
    QMutexLocker lock(&m_home->mutex);
    delete std::exchange(m_home->object, nullptr);
}

void KeychainSecretStore::prefetch(const QList<Item>& items)
{
    for (const Item& item : items) {
        const Key key(item.service, item.account);
        {
            QMutexLocker lock(&m_shared->mutex);
            m_shared->tracked.insert(key);
        }
        const quint64 generation = m_shared->begin(key);
        startJob(
            m_context, [item] { return readJob(item.service, item.account); },
            [shared = m_shared, key, generation](const JobOutcome& outcome) {
                shared->settle(key, generation, readResultOf(outcome));
                shared->prefetched.release();
            });
        ++m_prefetchCount;
    }
}

bool KeychainSecretStore::waitForPrefetch(int boundMs)
{
    const int count = std::exchange(m_prefetchCount, 0);
    if (m_shared->prefetched.tryAcquire(count, boundMs))
        return true;
    qCWarning(lcPlatform,
              "Secret store: no answer for every start-up item within %d ms; those items read as "
              "unavailable until it answers",
              boundMs);
    return false;
}

SecretStore::ReadResult KeychainSecretStore::readTracked(const QString& service, const QString& account)
{
    const Key key(service, account);
    if (auto kept = m_shared->kept(key))
        return *kept;
    const quint64 generation = m_shared->begin(key);
    auto outcome = startJob(
        m_context, [service, account] { return readJob(service, account); },
        [shared = m_shared, key, generation](const JobOutcome& o) {
            shared->settle(key, generation, readResultOf(o));
        });
    if (!answered(*outcome, m_timeoutMs))
        return failedRead(notAnsweredText());
    return readResultOf(*outcome);
}

SecretStore::ReadResult KeychainSecretStore::read(const QString& service, const QString& account)
{
    ReadResult result;
    if (m_shared->isTracked(Key(service, account))) {
        result = readTracked(service, account);
    } else {
        auto outcome = startJob(m_context, [service, account] { return readJob(service, account); });
        result = answered(*outcome, m_timeoutMs) ? readResultOf(*outcome) : failedRead(notAnsweredText());
    }
    if (result.status == ReadStatus::Failed)
        qCWarning(lcPlatform, "Secret store read failed for service %s: %s", qPrintable(service),
                  qPrintable(result.error));
    return result;
}

template <typename MakeJob, typename Settle>
void KeychainSecretStore::startChange(std::shared_ptr<Change> change, MakeJob makeJob, Settle settle)
{
    startJob(m_context, makeJob, [home = m_home, change, settle](const JobOutcome& outcome) {
        settle(outcome);
        const bool ok = outcome.error == QKeychain::NoError ||
                        (change->what == QLatin1String("delete") && outcome.error == QKeychain::EntryNotFound);
        home->post(change, ok ? Status::success() : Status::failure(outcome.errorString));
    });
    QTimer::singleShot(m_timeoutMs, m_home->object,
                       [change] { change->deliver(Status::failure(notAnsweredText()), false); });
}

void KeychainSecretStore::write(const QString& service, const QString& account, const QByteArray& data, Completion done)
{
    const Key key(service, account);
    std::function<void(const JobOutcome&)> settle = [](const JobOutcome&) {};
    if (m_shared->isTracked(key)) {
        const quint64 generation = m_shared->begin(key);
        settle = [shared = m_shared, key, generation, data](const JobOutcome& o) {
            shared->settle(key, generation,
                           o.error == QKeychain::NoError ? ReadResult{ReadStatus::Found, data, {}}
                                                         : failedRead(o.errorString));
        };
    }
    auto change = std::make_shared<Change>(Change{QStringLiteral("write"), service, std::move(done)});
    startChange(
        change,
        [service, account, data] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setInsecureFallback(false);
            job->setKey(account);
            job->setBinaryData(data);
            return job;
        },
        settle);
}

void KeychainSecretStore::remove(const QString& service, const QString& account, Completion done)
{
    const Key key(service, account);
    std::function<void(const JobOutcome&)> settle = [](const JobOutcome&) {};
    if (m_shared->isTracked(key)) {
        const quint64 generation = m_shared->begin(key);
        settle = [shared = m_shared, key, generation](const JobOutcome& o) {
            const bool gone = o.error == QKeychain::NoError || o.error == QKeychain::EntryNotFound;
            shared->settle(key, generation,
                           gone ? ReadResult{ReadStatus::NotFound, {}, {}} : failedRead(o.errorString));
        };
    }
    auto change = std::make_shared<Change>(Change{QStringLiteral("delete"), service, std::move(done)});
    startChange(
        change,
        [service, account] {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setInsecureFallback(false);
            job->setKey(account);
            return job;
        },
        settle);
}
