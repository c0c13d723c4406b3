#pragma once

#include "platform/SecretStore.h"

#include <QMap>
#include <QPair>

// In-memory secret store. Set `refuse` to make every call fail as a locked or missing
// keyring would, `refuseReads` to make only reads fail (a read that timed out while
// the store still takes changes).
class FakeSecretStore : public SecretStore {
public:
    ReadResult read(const QString& service, const QString& account) override;
    Status write(const QString& service, const QString& account, const QByteArray& data) override;
    Status remove(const QString& service, const QString& account) override;

    QMap<QPair<QString, QString>, QByteArray> items;
    bool refuse = false;
    bool refuseReads = false;
    int readCount = 0;
    int writeCount = 0;
    int removeCount = 0;
};
