#pragma once

#include "platform/SecretStore.h"

#include <QString>

#include <optional>

// Text values kept as generic passwords (UTF-8 data) under one service of the desktop's
// secret store. Main thread; loads block until the store answered (or its time limit
// passed), saves and removals return at once and report later (SecretStore). load() reads
// a refused, locked or silent store as none; loadResult() tells those apart from an
// absent value. Saves are refused then, and nothing ever falls back to a file.
class KeychainStorage {
public:
    KeychainStorage(SecretStore& secrets, QString service);

    // The service of the provider keys: the bundle identifier, else "app.zerbkorvel.macos".
    static QString defaultService();

    const QString& service() const { return m_service; }

    // None when absent, unreadable or not valid UTF-8.
    std::optional<QString> load(const QString& account) const;
    // The store's answer as it came: found (data as stored), not found, or failed.
    SecretStore::ReadResult loadResult(const QString& account) const;
    // Updates the one item of the account, adding it when there is none; `done` says
    // whether the store accepted the value.
    void save(const QString& value, const QString& account, SecretStore::Completion done = {});
    void remove(const QString& account, SecretStore::Completion done = {});

private:
    SecretStore& m_secrets;
    QString m_service;
};
