#include "settings/TokenStore.h"

#include "platform/Logging.h"
#include "platform/SecretStore.h"

const QString TokenStore::service = QStringLiteral("app.zerbkorvel.macos.cloud");

QString TokenStore::account(Key key)
{
    switch (key) {
    case Key::access:
        return QStringLiteral("access_token");
    case Key::refresh:
        return QStringLiteral("refresh_token");
    case Key::userId:
        return QStringLiteral("user_id");
    case Key::email:
        return QStringLiteral("user_email");
    }
    return {};
}

QStringList TokenStore::accounts()
{
    return {account(Key::access), account(Key::refresh), account(Key::userId), account(Key::email)};
}

std::optional<QString> TokenStore::read(Key key) const
{
    return m_secrets->readText(service, account(key));
}

void TokenStore::write(Key key, const std::optional<QString>& value)
{
    if (!value || value->isEmpty()) {
        remove(key);
        return;
    }
    const Status status = m_secrets->writeText(service, account(key), *value);
    if (!status)
        qCWarning(lcPlatform) << "Token store: could not write" << account(key) << "-" << status.error();
}

void TokenStore::remove(Key key)
{
    const Status status = m_secrets->remove(service, account(key));
    if (!status)
        qCWarning(lcPlatform) << "Token store: could not remove" << account(key) << "-" << status.error();
}

bool TokenStore::isAuthenticated() const
{
    const auto access = accessToken();
    if (!access || access->isEmpty())
        return false;
    const auto refresh = refreshToken();
    return refresh && !refresh->isEmpty();
}

void TokenStore::saveSession(const QString& accessToken, const std::optional<QString>& refreshToken,
                             const std::optional<QString>& userId, const std::optional<QString>& email)
{
    write(Key::access, accessToken);
    if (refreshToken)
        write(Key::refresh, refreshToken);
    if (userId)
        write(Key::userId, userId);
    if (email)
        write(Key::email, email);
}

void TokenStore::clear()
{
    remove(Key::access);
    remove(Key::refresh);
    remove(Key::userId);
    remove(Key::email);
}
