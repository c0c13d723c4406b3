#pragma once

#include "platform/SecretStore.h"

#include <memory>

class QThread;
class QObject;

// SecretStore on the desktop's Secret Service (GNOME Keyring, KWallet) through
// qtkeychain. qtkeychain answers asynchronously; its jobs run on a private thread with
// its own event loop, and each call waits for its job there, so no nested event loop
// runs on the caller's thread. A job that does not answer within the timeout fails.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(int timeoutMs = 15000);
    ~KeychainSecretStore() override;

    ReadResult read(const QString& service, const QString& account) override;
    Status write(const QString& service, const QString& account, const QByteArray& data) override;
    Status remove(const QString& service, const QString& account) override;

private:
    int m_timeoutMs;
    std::unique_ptr<QThread> m_thread;
    QObject* m_context = nullptr;
};
