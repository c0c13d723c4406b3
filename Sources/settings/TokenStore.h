#pragma once

#include "platform/SecretStore.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class UserDefaults;

// The signed-in state of the cloud account: access token, refresh token, user id and
// e-mail, each one generic password under the service "app.zerbkorvel.macos.cloud".
// Nothing is cached: every read goes to the SecretStore, blocking the calling thread until
// it answers (main thread in this application). The plain getters read a refused or locked
// store as absent; the lookups tell the two apart, for the requests of a running session. Writes and removals never
// wait: their outcome is handed to the optional completion later, on the main thread (logged when refused, never the
// value).
//
// A sign-out the store refused to carry out must not sign the user back in at the next
// start: clear() first sets the preference `removalPendingKey` (when a UserDefaults is
// given; else the mark lives as long as this object), and while it is set every item
// reads as absent. The mark goes once every removal succeeded, or when a whole new
// session is saved; retryPendingRemoval() tries the removals again.
class TokenStore {
public:
    static const QString service;
    static const QString removalPendingKey;

    explicit TokenStore(SecretStore& secrets, UserDefaults* defaults = nullptr);

    // The accounts of the four items under `service`.
    static QStringList accounts();

    // A value as the store gave it: present, absent, or not known because the store did not
    // answer (a locked or silent keyring, which never means signed out in a running session).
    struct Lookup {
        std::optional<QString> value;
        bool unavailable = false;
    };
    Lookup lookupAccessToken() const { return lookup(Key::access); }
    Lookup lookupRefreshToken() const { return lookup(Key::refresh); }

    std::optional<QString> accessToken() const { return read(Key::access); }
    std::optional<QString> refreshToken() const { return read(Key::refresh); }
    std::optional<QString> userId() const { return read(Key::userId); }
    std::optional<QString> email() const { return read(Key::email); }

    // None or the empty text removes the item.
    void setAccessToken(const std::optional<QString>& value, SecretStore::Completion done = {})
    {
        write(Key::access, value, std::move(done));
    }
    void setRefreshToken(const std::optional<QString>& value, SecretStore::Completion done = {})
    {
        write(Key::refresh, value, std::move(done));
    }
    void setUserId(const std::optional<QString>& value, SecretStore::Completion done = {})
    {
        write(Key::userId, value, std::move(done));
    }
    void setEmail(const std::optional<QString>& value, SecretStore::Completion done = {})
    {
        write(Key::email, value, std::move(done));
    }

    // Both tokens stored and non-empty; the refresh token is read only when the access
    // token passed. Neither token's content or expiry is examined.
    bool isAuthenticated() const;

    // Always writes the access token; each other value only when given (a given empty
    // one removes its item, an absent one leaves the stored item alone). `done` gets
    // success once every item was stored, else the first refusal.
    void saveSession(const QString& accessToken, const std::optional<QString>& refreshToken = std::nullopt,
                     const std::optional<QString>& userId = std::nullopt,
                     const std::optional<QString>& email = std::nullopt, SecretStore::Completion done = {});

    // Removes all four items; the items read as absent from the call on. `done` gets
    // success once all are gone, else the first refusal (the mark then stays).
    void clear(SecretStore::Completion done = {});

    // A sign-out whose removal the store refused is still outstanding.
    bool removalPending() const;
    // Tries the outstanding removal again (start-up); nothing when there is none.
    void retryPendingRemoval();

private:
    enum class Key { access, refresh, userId, email };
    static QString account(Key key);

    std::optional<QString> read(Key key) const { return lookup(key).value; }
    Lookup lookup(Key key) const;
    void write(Key key, const std::optional<QString>& value, SecretStore::Completion done);
    void remove(Key key, SecretStore::Completion done);
    void removeAll(SecretStore::Completion done);
    void setRemovalPending(bool pending);

    struct Mark;
    SecretStore* m_secrets;
    std::shared_ptr<Mark> m_mark;
};
