#pragma once

#include <QObject>

// Tells when the keyring's default collection, where the app's items live, becomes
// unlocked: at login the app may start before the user (or the login manager) unlocked
// it. Listens to the Secret Service's change signals on the session bus and asks the
// collection's state without waiting (the main loop never blocks on the bus). Main thread.
class SecretServiceUnlockWatcher : public QObject {
    Q_OBJECT
public:
    explicit SecretServiceUnlockWatcher(QObject* parent = nullptr);
    ~SecretServiceUnlockWatcher() override;

    // Starts listening, and asks once at once; unlocked() follows once, the first time the
    // collection is found unlocked. Nothing when there is no session bus.
    void watch();
    bool isWatching() const { return m_watching; }

Q_SIGNALS:
    void unlocked();

private Q_SLOTS:
    void somethingChanged();

private:
    void stop();

    bool m_watching = false;
    bool m_asking = false;
    bool m_askAgain = false;
};
