#pragma once

#include "platform/SecretStore.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>

#include <functional>

// In-memory secret store. Outcomes of writes and removals arrive like the real store's:
// later, from the event loop, never inside the call.
//
// Set `refuse` to make every call fail as a locked or missing keyring would,
// `refuseReads` to make only reads fail (a read that timed out while the store still
// takes changes), `refuseChanges` to make only writes and removals fail (a keyring that
// shows its items but will not change them). With `stallChanges` a write or removal
// neither changes the items nor answers until completeStalled() (a keyring waiting on
// its unlock prompt), however long the test lets it wait.
class FakeSecretStore : public SecretStore {
public:
    FakeSecretStore();
    ~FakeSecretStore() override;

    ReadResult read(const QString& service, const QString& account) override;
    void write(const QString& service, const QString& account, const QByteArray& data, Completion done = {}) override;
    void remove(const QString& service, const QString& account, Completion done = {}) override;

    // Applies the stalled changes in order and delivers their outcomes (later, from the
    // event loop); with `refuse` or `refuseChanges` set by then, they fail instead.
    void completeStalled();
    int stalledCount() const { return int(m_stalled.size()); }

    QMap<QPair<QString, QString>, QByteArray> items;
    bool refuse = false;
    bool refuseReads = false;
    bool refuseChanges = false;
    bool stallChanges = false;
    int readCount = 0;
    int writeCount = 0;
    int removeCount = 0;

private:
    // Applies one change now; its outcome is delivered from the event loop.
    void apply(const std::function<void()>& change, Completion done);

    QObject m_home;
    QList<QPair<std::function<void()>, Completion>> m_stalled;
};
