/*
 * Serves reads straight from a map, while writes and removals are packed as closures that either
 * run at once or wait in a queue. Both routes end in apply(), which decides on refusal, changes
 * the map and posts the outcome to the event loop.
 */
#include "support/FakeSecretStore.h"

#include <QTimer>

FakeSecretStore::FakeSecretStore() = default;
FakeSecretStore::~FakeSecretStore() = default;

SecretStore::ReadResult FakeSecretStore::read(const QString& service, const QString& account)
{
    ++readCount;
    if (refuse || refuseReads)
        return {ReadStatus::Failed, {}, QStringLiteral("refused")};
    const auto it = items.constFind({service, account});
    if (it == items.constEnd())
        return {ReadStatus::NotFound, {}, {}};
    return {ReadStatus::Found, *it, {}};
}

void FakeSecretStore::apply(const std::function<void()>& change, Completion done)
{
    const bool refused = refuse || refuseChanges;
    // The map changes before the caller hears of it, so a read straight after a write already sees
    // the new value.
    if (!refused)
        change();
    const Status status = refused ? Status::failure(QStringLiteral("refused")) : Status::success();
    // Tied to m_home, so outcomes still waiting when the store is destroyed are dropped.
    QTimer::singleShot(0, &m_home, [done = std::move(done), status] {
        if (done)
            done(status);
    });
}

void FakeSecretStore::write(const QString& service, const QString& account, const QByteArray& data, Completion done)
{
    // Counts calls, including refused and stalled ones.
    ++writeCount;
    auto change = [this, service, account, data] { items.insert({service, account}, data); };
    if (stallChanges)
        m_stalled.append({change, std::move(done)});
    else
        apply(change, std::move(done));
}

void FakeSecretStore::remove(const QString& service, const QString& account, Completion done)
{
    ++removeCount;
    auto change = [this, service, account] { items.remove({service, account}); };
    if (stallChanges)
        m_stalled.append({change, std::move(done)});
    else
        apply(change, std::move(done));
}

void FakeSecretStore::completeStalled()
{
    const auto stalled = std::exchange(m_stalled, {});
    for (const auto& [change, done] : stalled)
        apply(change, done);
}
