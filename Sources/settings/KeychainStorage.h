#pragma once

#include <QString>

#include <optional>

class SecretStore;

// Text values kept as generic passwords (UTF-8 data) under one service of the desktop's
// secret store. Main thread; every call blocks until the store answered. Failures are
// not reported beyond the return values: a refused or locked store reads as none and
// refuses saves, and nothing ever falls back to a file.
class KeychainStorage {
public:
    KeychainStorage(SecretStore& secrets, QString service);

    // The service of the provider keys: the bundle identifier, else "app.zerbkorvel.macos".
    static QString defaultService();

    const QString& service() const { return m_service; }

    // None when absent, unreadable or not valid UTF-8.
    std::optional<QString> load(const QString& account) const;
    // Updates the one item of the account, adding it when there is none; true when the
    // store accepted the value.
    bool save(const QString& value, const QString& account);
    void remove(const QString& account);

private:
    SecretStore& m_secrets;
    QString m_service;
};
