#pragma once

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>

#include <memory>
#include <optional>
#include <vector>

// A session manager (XSMP over ICE) in the test process, for one client: it takes the
// client's registration, asks it to save as a logout does, and keeps the properties the
// client sets (among them its restart hint). Driven by the test's event loop.
class FakeSessionManager {
public:
    FakeSessionManager();
    ~FakeSessionManager();

    // Listens; the value for the client's SESSION_MANAGER, empty when that failed.
    QByteArray start();
    bool clientRegistered() const { return m_registered; }
    // A SaveYourself as a logout sends it: shutdown, save data and state, no interaction.
    void askToSaveForLogout();
    bool saveDone() const { return m_saveDone; }
    // The client's RestartStyleHint (SmRestartIfRunning 0, SmRestartAnyway 1,
    // SmRestartImmediately 2, SmRestartNever 3), once set.
    std::optional<int> restartHint() const { return m_restartHint; }

    struct Callbacks; // the library's C callbacks, friends of this class

private:
    void accept(int listenIndex);
    void process(void* iceConnection);

    std::vector<std::unique_ptr<QSocketNotifier>> m_listenNotifiers;
    std::vector<std::unique_ptr<QSocketNotifier>> m_connectionNotifiers;
    void* m_listenObjects = nullptr; // IceListenObj*
    int m_listenCount = 0;
    void* m_client = nullptr; // SmsConn
    bool m_registered = false;
    bool m_saveDone = false;
    std::optional<int> m_restartHint;
};
