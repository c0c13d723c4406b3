#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class SecretStore;

// The signed-in state of the cloud account: access token, refresh token, user id and
// e-mail, each one generic password under the service "app.zerbkorvel.macos.cloud".
// Nothing is cached: every call goes to the SecretStore, blocking the calling thread
// until it answers (main thread in this application). No operation reports failure:
// a refused or locked store reads as absent (so the user counts as signed out), and a
// refused write or removal leaves the store as it was (logged, never the value).
class TokenStore {
public:
    static const QString service;

    explicit TokenStore(SecretStore& secrets) : m_secrets(&secrets) {}

    // The accounts of the four items under `service`.
    static QStringList accounts();

    std::optional<QString> accessToken() const { return read(Key::access); }
    std::optional<QString> refreshToken() const { return read(Key::refresh); }
    std::optional<QString> userId() const { return read(Key::userId); }
    std::optional<QString> email() const { return read(Key::email); }

    // None or the empty text removes the item.
    void setAccessToken(const std::optional<QString>& value) { write(Key::access, value); }
    void setRefreshToken(const std::optional<QString>& value) { write(Key::refresh, value); }
    void setUserId(const std::optional<QString>& value) { write(Key::userId, value); }
    void setEmail(const std::optional<QString>& value) { write(Key::email, value); }

    // Both tokens stored and non-empty; the refresh token is read only when the access
    // token passed. Neither token's content or expiry is examined.
    bool isAuthenticated() const;

    // Always writes the access token; each other value only when given (a given empty
    // one removes its item, an absent one leaves the stored item alone).
    void saveSession(const QString& accessToken, const std::optional<QString>& refreshToken = std::nullopt,
                     const std::optional<QString>& userId = std::nullopt,
                     const std::optional<QString>& email = std::nullopt);

    // Removes all four items.
    void clear();

private:
    enum class Key { access, refresh, userId, email };
    static QString account(Key key);

    std::optional<QString> read(Key key) const;
    void write(Key key, const std::optional<QString>& value);
    void remove(Key key);

    SecretStore* m_secrets;
};
