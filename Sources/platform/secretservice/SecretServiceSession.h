#pragma once

#include <QObject>
#include <QString>

class QDBusServiceWatcher;

// The keyring library's hold on the Secret Service. libsecret opens one session with the
// service for the whole process and keeps it: after the keyring daemon restarts, every
// call fails with "The session does not exist" until that session is dropped. So it is
// dropped when the service changes owner (and once on that error, for a change heard too
// late), and the next job opens a new one. Tells the stores when the keyring answers
// again, so that a change it refused meanwhile can be written again.
//
// Lives on the stores' thread; every member is called there.
class SecretServiceSession : public QObject {
    Q_OBJECT
public:
    enum class CollectionState { unlocked, locked, noKeyring };

    // The process's one, made on first use on the calling (the stores') thread.
    static SecretServiceSession& onStoreThread();

    // The state of the default collection, where the stores' items live; asks the bus
    // within 2 s. No Secret Service on the bus, and none it could start: noKeyring. An
    // unknown answer (no such collection, no answer in time) counts as unlocked.
    static CollectionState defaultCollectionState();

    // What a job fails with when no keyring is there to answer it: a text for the user.
    static const QString& noKeyringText();

    // Whether a failure is the keyring refusing a session it no longer knows.
    static bool isStaleSession(const QString& error);

    // Drops the keyring library's session: the next job opens a new one.
    void reset();

    // A job was answered: the keyring is there and unlocked.
    void answered();

Q_SIGNALS:
    // The keyring answers (again): a new owner of the service, or a job answered.
    void keyringAnswers();

private:
    SecretServiceSession();

    QDBusServiceWatcher* m_watcher = nullptr;
};
