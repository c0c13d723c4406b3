#pragma once

#include "platform/SecretStore.h"

#include <QList>

#include <memory>

class QObject;

// SecretStore on the desktop's Secret Service (GNOME Keyring, KWallet) through
// qtkeychain. qtkeychain answers asynchronously; its jobs run on a thread of the stores
// with its own event loop. A read waits for its job there, so no nested event loop runs
// on the caller's thread; a write or removal does not wait at all: its answer is posted
// back to the thread that made the store. A job that does not answer within the timeout
// fails (ReadStatus::Failed, never NotFound; a failed write or removal). A locked
// collection shows no items, so a read or removal that found nothing while it is locked
// fails too ("the keyring is locked"). A job that meets a locked collection is not handed
// to the keyring at all (it would wait on the unlock prompt, and every later job behind
// it): it fails at once as locked, and the keyring's unlock prompt is shown apart from any
// job (SecretServiceUnlockPrompt). While a write or removal of an item is outstanding,
// reads of that item give the value being written (or absent for a removal). Destroying
// the store waits for its outstanding writes and removals, each within the time-out, and
// logs those given up.
//
// The keyring library's session with the Secret Service is opened again when the service
// changes owner (a restarted keyring daemon). A write or removal refused other than by the
// lock (no keyring on the bus, say) is still what reads of its item see, and it is carried
// out once the keyring answers again (a new owner of the service, or any job answered),
// at most three times; its caller was told of the refusal all the same.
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
    void write(const QString& service, const QString& account, const QByteArray& data, Completion done = {}) override;
    void remove(const QString& service, const QString& account, Completion done = {}) override;

    // Starts reading all the items at once and returns without waiting.
    void prefetch(const QList<Item>& items);
    // Waits until every prefetched item answered or `boundMs` passed; true when all answered.
    bool waitForPrefetch(int boundMs);
    // After waitForPrefetch: a prefetched item was refused because the keyring's collection
    // is locked, or the wait gave up (an unanswered keyring may be waiting on its prompt,
    // and be unlocked at any moment): the items may be there once it is unlocked.
    bool prefetchMetLockedKeyring();
    // Reads of prefetched items still waiting for their answer ask the store again (after
    // the keyring was unlocked, say).
    void forgetUnansweredReads();

private:
    struct Shared;
    struct Change;
    struct Home;
    struct Outstanding;

    ReadResult readTracked(const QString& service, const QString& account);
    // A change the keyring refused other than by its lock is written again once it answers.
    void replayWhenTheKeyringAnswers();
    template <typename MakeJob, typename Settle>
    void startChange(std::shared_ptr<Change> change, const QString& account, MakeJob makeJob, Settle settle);

    int m_timeoutMs;
    QObject* m_context = nullptr; // lives on the stores' thread
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<Home> m_home;
    std::shared_ptr<Outstanding> m_outstanding;
    int m_prefetchCount = 0;
    bool m_prefetchUnanswered = false;
};
