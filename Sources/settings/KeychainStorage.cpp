/*
 * Binds one service name to a shared secret store and forwards each call with it, so callers name
 * only the account; the store is held by reference and must outlive this object.
 */
#include "settings/KeychainStorage.h"

#include "platform/BundleInfo.h"
#include "platform/SecretStore.h"

KeychainStorage::KeychainStorage(SecretStore& secrets, QString service)
    : m_secrets(secrets), m_service(std::move(service))
{
}

QString KeychainStorage::defaultService()
{
    // Worked out once, on first use. A missing and an empty bundle identifier both lead to the
    // fallback.
    static const QString service = [] {
        const auto id = BundleInfo::main().stringValue(QStringLiteral("CFBundleIdentifier"));
        return id && !id->isEmpty() ? *id : QStringLiteral("app.zerbkorvel.macos");
    }();
    return service;
}

std::optional<QString> KeychainStorage::load(const QString& account) const
{
    return m_secrets.readText(m_service, account);
}

SecretStore::ReadResult KeychainStorage::loadResult(const QString& account) const
{
    return m_secrets.read(m_service, account);
}

void KeychainStorage::save(const QString& value, const QString& account, SecretStore::Completion done)
{
    m_secrets.writeText(m_service, account, value, std::move(done));
}

void KeychainStorage::remove(const QString& account, SecretStore::Completion done)
{
    m_secrets.remove(m_service, account, std::move(done));
}
