#include "platform/secretservice/KeychainSecretStore.h"

#include "platform/Logging.h"
#include "platform/PostToOwner.h"
#include "platform/secretservice/SecretServiceSession.h"
#include "platform/secretservice/SecretServiceUnlockPrompt.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QPair>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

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

bool defaultCollectionLocked()
{
    return SecretServiceSession::defaultCollectionState() == SecretServiceSession::CollectionState::locked;
}

const QString& lockedText()
{
    static const QString text = QStringLiteral("the keyring is locked");
    return text;
}

template <typename MakeJob>
void runJob(std::shared_ptr<JobOutcome> outcome, MakeJob makeJob, Finished finished, bool mayRetry)
{
    // Handed to the keyring library, a job on a locked collection would wait on the
    // unlock prompt, and every later job behind it: it is refused at once instead,
    // and the prompt is shown apart from any job.
    SecretServiceUnlockPrompt& prompt = SecretServiceUnlockPrompt::onStoreThread();
    SecretServiceSession& session = SecretServiceSession::onStoreThread();
    const SecretServiceSession::CollectionState state = SecretServiceSession::defaultCollectionState();
    if (state == SecretServiceSession::CollectionState::locked) {
        outcome->error = QKeychain::AccessDenied;
        outcome->errorString = lockedText();
        if (finished)
            finished(*outcome);
        outcome->done.release();
        prompt.show();
        return;
    }
    prompt.collectionUnlocked();
    QKeychain::Job* job = makeJob();
    job->setAutoDelete(true);
    QObject::connect(
        job, &QKeychain::Job::finished, [outcome, makeJob, finished, mayRetry, state, &session](QKeychain::Job* j) {
            // A keyring restarted since the library opened its session refuses that session:
            // with a new one the job goes through.
            if (mayRetry && j->error() != QKeychain::NoError &&
                SecretServiceSession::isStaleSession(j->errorString())) {
                qCInfo(lcPlatform, "Secret store: the keyring no longer knows this session; trying once more");
                session.reset();
                runJob(outcome, makeJob, finished, false);
                return;
            }
            outcome->error = j->error();
            outcome->errorString = j->errorString();
            // Behind a lock the keyring shows no items: "not found" then proves nothing,
            // and a deletion that met no item removed nothing.
            const bool isDelete = qobject_cast<QKeychain::DeletePasswordJob*>(j) != nullptr;
            const bool foundNothing =
                outcome->error == QKeychain::EntryNotFound || (isDelete && outcome->error == QKeychain::NoError);
            if (foundNothing && defaultCollectionLocked()) {
                outcome->error = QKeychain::AccessDenied;
                outcome->errorString = lockedText();
            }
            // The bus's own words for a missing service say nothing to the user.
            if (state == SecretServiceSession::CollectionState::noKeyring && outcome->error != QKeychain::NoError &&
                outcome->error != QKeychain::EntryNotFound)
                outcome->errorString = SecretServiceSession::noKeyringText();
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
                outcome->data = read->binaryData();
            const bool reached = outcome->error == QKeychain::NoError || outcome->error == QKeychain::EntryNotFound;
            if (finished)
                finished(*outcome);
            outcome->done.release();
            if (reached)
                session.answered();
        });
    job->start();
}

// Starts one job on the store's thread. `finished` runs there with the answer before a
// waiting caller is woken, also when that caller has stopped waiting.
template <typename MakeJob>
std::shared_ptr<JobOutcome> startJob(QObject* context, MakeJob makeJob, Finished finished = {})
{
    auto outcome = std::make_shared<JobOutcome>();
    postToOwner(context,
                [outcome, makeJob, finished = std::move(finished)]() { runJob(outcome, makeJob, finished, true); });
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

QKeychain::Job* writeJob(const QString& service, const QString& account, const QByteArray& data)
{
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setInsecureFallback(false);
    job->setKey(account);
    job->setBinaryData(data);
    return job;
}

QKeychain::Job* deleteJob(const QString& service, const QString& account)
{
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

// A change refused other than by the lock (no keyring on the bus, a keyring going away
// mid-job) is written again once the keyring answers, this many times at most.
constexpr int replayAttempts = 3;

} // namespace

// The kept answers of the prefetched items, and the values of changes under way. An entry
// is pending while a job for the item is outstanding and settled once the store answered;
// each job carries the generation it started with, so a late answer never overwrites what
// a newer write or removal stored. While a write or removal is outstanding, reads see the
// value it is writing (or the item gone): the store carries out its jobs in order, so that
// is what it will hold. A failed answer drops the entry: the next read asks the store
// again. Only prefetched items keep their answers; the entry of any other item goes once
// its change settled. A change the keyring refused other than by its lock waits to be
// written again (a replay): meanwhile reads see it, as one under way, and a newer change
// of the item replaces it.
struct KeychainSecretStore::Shared {
    struct Entry {
        bool settled = false;
        quint64 generation = 0;
        ReadResult result;
        std::optional<ReadResult> underway;
    };
    struct Replay {
        std::optional<QByteArray> data; // none: a removal
        quint64 generation = 0;
        bool running = false;
        int attempts = 0;
    };

    QMutex mutex;
    QSet<Key> tracked;
    QHash<Key, Entry> entries;
    quint64 nextGeneration = 0;
    QSemaphore prefetched;
    bool prefetchMetLock = false;
    QHash<Key, Replay> replays;

    bool isTracked(const Key& key)
    {
        QMutexLocker lock(&mutex);
        return tracked.contains(key);
    }

    quint64 begin(const Key& key, std::optional<ReadResult> underway = std::nullopt)
    {
        QMutexLocker lock(&mutex);
        const quint64 generation = ++nextGeneration;
        entries.insert(key, Entry{false, generation, {}, std::move(underway)});
        replays.remove(key);
        return generation;
    }

    void settle(const Key& key, quint64 generation, const ReadResult& result)
    {
        QMutexLocker lock(&mutex);
        settleLocked(key, generation, result);
    }

    // The change of `generation` stays what reads see and is written again later.
    void keepForReplay(const Key& key, quint64 generation, std::optional<QByteArray> data)
    {
        QMutexLocker lock(&mutex);
        const auto it = entries.constFind(key);
        if (it == entries.constEnd() || it->generation != generation)
            return;
        replays.insert(key, Replay{std::move(data), generation, false, 0});
    }

    // The replays to start now; each counts as running until finishReplay.
    QList<QPair<Key, Replay>> startReplays()
    {
        QMutexLocker lock(&mutex);
        QList<QPair<Key, Replay>> starting;
        for (auto it = replays.begin(); it != replays.end(); ++it) {
            if (it->running)
                continue;
            it->running = true;
            ++it->attempts;
            starting.append({it.key(), *it});
        }
        return starting;
    }

    // A replay's answer: done, or given up after its last attempt, it settles the item;
    // otherwise it waits for the keyring's next answer. Nothing when a newer change came.
    void finishReplay(const Key& key, quint64 generation, bool ok, const QString& error)
    {
        QMutexLocker lock(&mutex);
        const auto it = replays.find(key);
        if (it == replays.end() || it->generation != generation)
            return;
        const char* what = it->data ? "write" : "delete";
        if (!ok && it->attempts < replayAttempts) {
            it->running = false;
            return;
        }
        const std::optional<QByteArray> data = it->data;
        replays.erase(it);
        if (ok) {
            qCInfo(lcPlatform, "Secret store: the %s of %s in %s that the keyring refused earlier is done", what,
                   qPrintable(key.second), qPrintable(key.first));
            settleLocked(key, generation,
                         data ? ReadResult{ReadStatus::Found, *data, {}} : ReadResult{ReadStatus::NotFound, {}, {}});
        } else {
            qCWarning(lcPlatform, "Secret store: gave up the %s of %s in %s after %d tries: %s", what,
                      qPrintable(key.second), qPrintable(key.first), replayAttempts, qPrintable(error));
            settleLocked(key, generation, failedRead(error));
        }
    }

    void settleLocked(const Key& key, quint64 generation, const ReadResult& result)
    {
        const auto it = entries.find(key);
        if (it == entries.end() || it->generation != generation)
            return;
        if (result.status == ReadStatus::Failed || !tracked.contains(key)) {
            entries.erase(it);
            return;
        }
        it->settled = true;
        it->result = result;
        it->underway.reset();
    }

    // Drops the entries still waiting for a read's answer: the next reads ask the store.
    void forgetUnanswered()
    {
        QMutexLocker lock(&mutex);
        for (auto it = entries.begin(); it != entries.end();) {
            if (!it->settled && !it->underway)
                it = entries.erase(it);
            else
                ++it;
        }
    }

    // The kept answer, the value being written, a failure while a read is outstanding, or
    // none: ask the store.
    std::optional<ReadResult> kept(const Key& key)
    {
        QMutexLocker lock(&mutex);
        const auto it = entries.constFind(key);
        if (it == entries.constEnd())
            return std::nullopt;
        if (it->settled)
            return it->result;
        if (it->underway)
            return it->underway;
        return failedRead(QStringLiteral("the secret store has not answered yet"));
    }
};

// The writes and removals not answered yet, which the store waits for when it goes.
struct KeychainSecretStore::Outstanding {
    struct Job {
        QString what;
        QString service;
        QString account;
        QDeadlineTimer deadline;
    };

    QMutex mutex;
    QWaitCondition changed;
    QHash<quint64, Job> jobs;
    quint64 nextId = 0;

    quint64 add(Job job)
    {
        QMutexLocker lock(&mutex);
        const quint64 id = ++nextId;
        jobs.insert(id, std::move(job));
        return id;
    }

    void finish(quint64 id)
    {
        QMutexLocker lock(&mutex);
        jobs.remove(id);
        changed.wakeAll();
    }

    // Waits until every job answered or the last one's time limit passed; logs each job
    // given up.
    void drain()
    {
        QMutexLocker lock(&mutex);
        QDeadlineTimer last(0);
        for (const Job& job : std::as_const(jobs))
            last = std::max(last, job.deadline);
        while (!jobs.isEmpty() && !last.hasExpired())
            changed.wait(&mutex, last);
        for (const Job& job : std::as_const(jobs))
            qCWarning(lcPlatform,
                      "Secret store: gave up the %s of %s in %s at quit; the keyring did not answer in time",
                      qPrintable(job.what), qPrintable(job.account), qPrintable(job.service));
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
            postToOwner(object, [change, status] { change->deliver(status, true); });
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
    : m_timeoutMs(timeoutMs), m_shared(std::make_shared<Shared>()), m_home(std::make_shared<Home>()),
      m_outstanding(std::make_shared<Outstanding>())
{
    m_context = new QObject;
    m_context->moveToThread(storeThread());
    m_home->object = new QObject;
    replayWhenTheKeyringAnswers();
}

KeychainSecretStore::~KeychainSecretStore()
{
    // A key typed or cleared, or a token renewed, just before the quit must still reach
    // the keyring: wait for the changes under way, each within its time limit. Their
    // answers go nowhere.
    m_outstanding->drain();
    {
        QMutexLocker lock(&m_shared->mutex);
        for (auto it = m_shared->replays.cbegin(); it != m_shared->replays.cend(); ++it)
            qCWarning(lcPlatform, "Secret store: gave up the %s of %s in %s at quit; the keyring never took it",
                      it->data ? "write" : "delete", qPrintable(it.key().second), qPrintable(it.key().first));
    }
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
                if (outcome.error == QKeychain::AccessDenied && outcome.errorString == lockedText()) {
                    QMutexLocker lock(&shared->mutex);
                    shared->prefetchMetLock = true;
                }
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
    m_prefetchUnanswered = true;
    qCWarning(lcPlatform,
              "Secret store: no answer for every start-up item within %d ms; those items read as "
              "unavailable until it answers",
              boundMs);
    return false;
}

bool KeychainSecretStore::prefetchMetLockedKeyring()
{
    // Unanswered counts whatever the collection's state is now: a keyring waiting on its
    // unlock prompt answers nothing meanwhile, and may have been unlocked since.
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->prefetchMetLock || m_prefetchUnanswered;
}

void KeychainSecretStore::forgetUnansweredReads()
{
    m_shared->forgetUnanswered();
}

SecretStore::ReadResult KeychainSecretStore::readTracked(const QString& service, const QString& account)
{
    const Key key(service, account);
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
    const Key key(service, account);
    ReadResult result;
    if (auto kept = m_shared->kept(key)) {
        result = *kept;
    } else if (m_shared->isTracked(key)) {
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
void KeychainSecretStore::startChange(std::shared_ptr<Change> change, const QString& account, MakeJob makeJob,
                                      Settle settle)
{
    const quint64 id = m_outstanding->add({change->what, change->service, account, QDeadlineTimer(m_timeoutMs)});
    startJob(m_context, makeJob,
             [home = m_home, outstanding = m_outstanding, id, change, settle](const JobOutcome& outcome) {
                 settle(outcome);
                 const bool ok = outcome.error == QKeychain::NoError ||
                                 (change->what == QLatin1String("delete") && outcome.error == QKeychain::EntryNotFound);
                 home->post(change, ok ? Status::success() : Status::failure(outcome.errorString));
                 outstanding->finish(id);
             });
    QTimer::singleShot(m_timeoutMs, m_home->object,
                       [change] { change->deliver(Status::failure(notAnsweredText()), false); });
}

void KeychainSecretStore::write(const QString& service, const QString& account, const QByteArray& data, Completion done)
{
    const Key key(service, account);
    const quint64 generation = m_shared->begin(key, ReadResult{ReadStatus::Found, data, {}});
    auto settle = [shared = m_shared, key, generation, data](const JobOutcome& o) {
        if (o.error != QKeychain::NoError && o.errorString != lockedText()) {
            shared->keepForReplay(key, generation, data);
            return;
        }
        shared->settle(key, generation,
                       o.error == QKeychain::NoError ? ReadResult{ReadStatus::Found, data, {}}
                                                     : failedRead(o.errorString));
    };
    auto change = std::make_shared<Change>(Change{QStringLiteral("write"), service, std::move(done)});
    startChange(
        change, account, [service, account, data] { return writeJob(service, account, data); }, settle);
}

void KeychainSecretStore::remove(const QString& service, const QString& account, Completion done)
{
    const Key key(service, account);
    const quint64 generation = m_shared->begin(key, ReadResult{ReadStatus::NotFound, {}, {}});
    auto settle = [shared = m_shared, key, generation](const JobOutcome& o) {
        const bool gone = o.error == QKeychain::NoError || o.error == QKeychain::EntryNotFound;
        if (!gone && o.errorString != lockedText()) {
            shared->keepForReplay(key, generation, std::nullopt);
            return;
        }
        shared->settle(key, generation, gone ? ReadResult{ReadStatus::NotFound, {}, {}} : failedRead(o.errorString));
    };
    auto change = std::make_shared<Change>(Change{QStringLiteral("delete"), service, std::move(done)});
    startChange(
        change, account, [service, account] { return deleteJob(service, account); }, settle);
}

void KeychainSecretStore::replayWhenTheKeyringAnswers()
{
    postToOwner(m_context, [context = m_context, shared = m_shared, outstanding = m_outstanding,
                            timeoutMs = m_timeoutMs] {
        QObject::connect(&SecretServiceSession::onStoreThread(), &SecretServiceSession::keyringAnswers, context,
                         [context, shared, outstanding, timeoutMs] {
                             for (const auto& [key, replay] : shared->startReplays()) {
                                 const QString service = key.first;
                                 const QString account = key.second;
                                 const std::optional<QByteArray> data = replay.data;
                                 const quint64 id =
                                     outstanding->add({data ? QStringLiteral("write") : QStringLiteral("delete"),
                                                       service, account, QDeadlineTimer(timeoutMs)});
                                 startJob(
                                     context,
                                     [service, account, data] {
                                         return data ? writeJob(service, account, *data) : deleteJob(service, account);
                                     },
                                     [shared, outstanding, id, key, generation = replay.generation,
                                      removal = !data](const JobOutcome& o) {
                                         const bool ok = o.error == QKeychain::NoError ||
                                                         (removal && o.error == QKeychain::EntryNotFound);
                                         shared->finishReplay(key, generation, ok, o.errorString);
                                         outstanding->finish(id);
                                     });
                             }
                         });
    });
}
