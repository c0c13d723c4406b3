#include "platform/secretservice/KeychainSecretStore.h"

#include "platform/Logging.h"

#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

struct JobOutcome {
    QSemaphore done;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QByteArray data;
};

// Runs one job on the store's thread and waits for its answer.
template <typename MakeJob>
std::shared_ptr<JobOutcome> runJob(QObject* context, int timeoutMs, MakeJob makeJob)
{
    auto outcome = std::make_shared<JobOutcome>();
    QMetaObject::invokeMethod(
        context,
        [outcome, makeJob]() {
            QKeychain::Job* job = makeJob();
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, [outcome](QKeychain::Job* j) {
                outcome->error = j->error();
                outcome->errorString = j->errorString();
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
                    outcome->data = read->binaryData();
                outcome->done.release();
            });
            job->start();
        },
        Qt::QueuedConnection);
    if (!outcome->done.tryAcquire(1, timeoutMs)) {
        outcome->error = QKeychain::OtherError;
        outcome->errorString = QStringLiteral("the secret store did not answer");
    }
    return outcome;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(int timeoutMs) : m_timeoutMs(timeoutMs), m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("SecretStore"));
    m_context = new QObject;
    m_context->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

KeychainSecretStore::~KeychainSecretStore()
{
    m_thread->quit();
    m_thread->wait();
}

SecretStore::ReadResult KeychainSecretStore::read(const QString& service, const QString& account)
{
    auto outcome = runJob(m_context, m_timeoutMs, [service, account]() {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setInsecureFallback(false);
        job->setKey(account);
        return job;
    });
    ReadResult result;
    if (outcome->error == QKeychain::NoError) {
        result.status = ReadStatus::Found;
        result.data = outcome->data;
    } else if (outcome->error == QKeychain::EntryNotFound) {
        result.status = ReadStatus::NotFound;
    } else {
        result.status = ReadStatus::Failed;
        result.error = outcome->errorString;
        qCWarning(lcPlatform, "Secret store read failed for service %s: %s", qPrintable(service),
                  qPrintable(outcome->errorString));
    }
    return result;
}

Status KeychainSecretStore::write(const QString& service, const QString& account, const QByteArray& data)
{
    auto outcome = runJob(m_context, m_timeoutMs, [service, account, data]() {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setInsecureFallback(false);
        job->setKey(account);
        job->setBinaryData(data);
        return job;
    });
    if (outcome->error != QKeychain::NoError) {
        qCWarning(lcPlatform, "Secret store write failed for service %s: %s", qPrintable(service),
                  qPrintable(outcome->errorString));
        return Status::failure(outcome->errorString);
    }
    return Status::success();
}

Status KeychainSecretStore::remove(const QString& service, const QString& account)
{
    auto outcome = runJob(m_context, m_timeoutMs, [service, account]() {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setInsecureFallback(false);
        job->setKey(account);
        return job;
    });
    if (outcome->error != QKeychain::NoError && outcome->error != QKeychain::EntryNotFound) {
        qCWarning(lcPlatform, "Secret store delete failed for service %s: %s", qPrintable(service),
                  qPrintable(outcome->errorString));
        return Status::failure(outcome->errorString);
    }
    return Status::success();
}
