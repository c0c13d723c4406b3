#pragma once

#include "platform/SecretStore.h"

#include <QList>

#include <memory>

class QObject;

// SecretStore on the desktop's Secret Service (GNOME Keyring, KWallet) through
// qtkeychain. qtkeychain answers asynchronously; its jobs run on a thread of the stores
// with its own event loop, and each call waits for its job there, so no nested event
// loop runs on the caller's thread. A job that does not answer within the timeout fails
// (ReadStatus::Failed, never NotFound).
//
// The items start-up needs can be asked for together (prefetch): their answers, also
// those that arrive after the wait gave up, are kept and serve the later reads of
// those items, and writes and removals through this store keep them current. While
// such an item's answer is still outstanding, reading it fails at once instead of
// waiting again, so a locked or stuck keyring costs one bounded wait, not one per call.
class KeychainSecretStore : public SecretStore {
public:
    struct Item {
        QString service;
        QString account;
    };

    explicit KeychainSecretStore(int timeoutMs = 15000);
    ~KeychainSecretStore() override;

    ReadResult read(const QString& service, const QString& account) override;
    Status write(const QString& service, const QString& account, const QByteArray& data) override;
    Status remove(const QString& service, const QString& account) override;

    // Starts reading all the items at once and returns without waiting.
    void prefetch(const QList<Item>& items);
    // Waits until every prefetched item answered or `boundMs` passed; true when all answered.
    bool waitForPrefetch(int boundMs);

private:
    struct Shared;

    ReadResult readTracked(const QString& service, const QString& account);

    int m_timeoutMs;
    QObject* m_context = nullptr; // lives on the stores' thread
    std::shared_ptr<Shared> m_shared;
    int m_prefetchCount = 0;
};
