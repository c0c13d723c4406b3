#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>

// The Secret Service's unlock prompt for the keyring's default collection, where the
// stores' items live, asked for by the stores rather than by each job. A job the keyring
// library starts on a locked collection waits on the unlock prompt for as long as that
// is on screen, and every later job of the process waits behind it: a read nobody
// answers would hold up every write. So a job that meets the lock is answered "locked"
// at once, and one prompt of the stores' own is shown, which holds up nothing; once the
// user (or the desktop) unlocks the collection, the next jobs go through.
//
// Lives on the stores' thread; every member is called there.
class SecretServiceUnlockPrompt : public QObject {
    Q_OBJECT
public:
    // The process's one prompt, made on first use on the calling (the stores') thread.
    static SecretServiceUnlockPrompt& onStoreThread();

    // Whether the default collection is locked; asks the bus within 2 s, and an
    // unknown answer (no keyring, no such collection) counts as unlocked.
    static bool defaultCollectionLocked();

    // Asks the keyring to show its unlock prompt, unless one asked for here is still up.
    // While the gate (setUnlockPromptGate) is closed the prompt waits for it to open (one at a time): it would
    // take the focus and the keys being sent to the user's window.
    void show();
    // The collection was found unlocked (by the desktop, say): a later lock may show a
    // prompt again.
    void collectionUnlocked();

private Q_SLOTS:
    void completed(bool dismissed, const QDBusVariant& result);

private:
    void forget();

    QString m_promptPath; // empty: none up
    bool m_waitingForGate = false;
};
