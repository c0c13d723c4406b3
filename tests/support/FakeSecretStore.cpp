#include "support/FakeSecretStore.h"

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

Status FakeSecretStore::write(const QString& service, const QString& account, const QByteArray& data)
{
    ++writeCount;
    if (refuse)
        return Status::failure(QStringLiteral("refused"));
    items.insert({service, account}, data);
    return Status::success();
}

Status FakeSecretStore::remove(const QString& service, const QString& account)
{
    ++removeCount;
    if (refuse)
        return Status::failure(QStringLiteral("refused"));
    items.remove({service, account});
    return Status::success();
}
