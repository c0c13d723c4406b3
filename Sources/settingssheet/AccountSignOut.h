#pragma once

#include <QObject>

#include <functional>
#include <memory>

class CancellationToken;
class CloudSession;
class Scheduler;

// Signs the user out for the account section. It lives outside the settings sheet,
// because signing out closes the sheet while the logout request may still run. The wait
// for the service is bounded: after requestTimeLimit seconds the request is aborted.
// Whatever the service answers (or not), the stored tokens end up cleared (or, when the
// keyring refuses, marked as removed, which the session reports) and the session signed
// out; then `showSetup` (for the application's instance, what the composition root set
// with setApplicationShowSetup) runs. The keyring's removals
// are waited for without blocking, within the keyring store's own time limit.
// Main thread only; nothing here blocks.
class AccountSignOut : public QObject {
    Q_OBJECT
public:
    static constexpr double requestTimeLimit = 10.0;

    AccountSignOut(CloudSession& session, Scheduler& scheduler, std::function<void()> showSetup,
                   QObject* parent = nullptr);
    ~AccountSignOut() override;

    // The application's instance, on the shared cloud session and Qt's timers, handing over
    // to what setApplicationShowSetup set; created on first use, lives as long as the
    // application.
    static AccountSignOut& shared();
    // What the application's instance runs once signed out (the delegate's
    // logoutAndShowSetup), set by the composition root, so that the sheet never reaches up
    // to it; nothing runs once `owner` is gone.
    static void setApplicationShowSetup(QObject* owner, std::function<void()> showSetup);
    // Resets it when `owner` is still the one that set it.
    static void clearApplicationShowSetup(QObject* owner);

    bool isRunning() const { return m_running; }
    // Starts a sign-out; false (and nothing happens) while one is under way.
    bool start();

Q_SIGNALS:
    // True when a sign-out begins, false once the session is signed out (before showSetup).
    void runningChanged(bool running);

private:
    void finish(quint64 serial);

    CloudSession& m_session;
    Scheduler& m_scheduler;
    std::function<void()> m_showSetup;
    bool m_running = false;
    quint64 m_serial = 0;
    CancellationToken* m_cancellation = nullptr;
};
