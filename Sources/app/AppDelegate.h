#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class AppState;
class CloudSession;
class GitHubMetadataCache;
class SessionRestoreRetry;
class Permissions;
class UserDefaults;
class QWidget;

// Owns the central state object for the whole run, routes to the first-run window or
// the main window once the cloud session is known, builds both windows in code, and
// handles the application notifications "ZerbKorvelShowMainWindow", "showSetup" and
// "showSettings". Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Whether the application shows in the task bar / dock (regular) or lives in the tray
    // only (accessory). X11 has no such switch; the value is kept for the window rules.
    enum class ActivationPolicy { regular, accessory };

    // `githubCache`: the repository metadata the first-run window prefetches; none: the
    // process-wide cache. `restoreRetry`: when to try again a start's sign-in the service
    // was out of reach for; none: one of its own on Qt's timers, without network news.
    AppDelegate(std::unique_ptr<AppState> appState, CloudSession& cloudSession, Permissions& permissions,
                UserDefaults& defaults, QObject* parent = nullptr, GitHubMetadataCache* githubCache = nullptr,
                SessionRestoreRetry* restoreRetry = nullptr);
    ~AppDelegate() override;

    AppState& appState() const { return *m_appState; }

    // The launch sequence: subscribe to the notifications, then restore the cloud
    // session and route.
    void applicationDidFinishLaunching();
    // A second launch or a click on the tray with no window open: brings up the main
    // window, or the first-run window while setup is not complete. While the copy that
    // replaces this one starts, a short notice that the update is being installed.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Whether a dictation is under way or about to be: a start waiting behind the start
    // delay, a recording, its transcription, or a retry of an earlier one. No update hands
    // over meanwhile.
    bool runUnderWay() const;
    // The notice a launch gets while the new copy starts; none otherwise.
    QWidget* handOverNotice() const { return m_handOverNotice; }

    void showMainWindow(const std::optional<QString>& tab = std::nullopt);
    void handleShowSetup();
    void showSetupWindow();
    void completeSetup();
    // The keyring, locked when the app started, is now unlocked: when the start found no
    // session and setup was done, the session is looked for again and, when found, the
    // app routes as a signed-in start does (the first-run window goes).
    void keyringUnlocked();
    // Waiting to try the stored sign-in again: the start could not reach the service.
    bool isWaitingForNetwork() const;
    // After the cloud session has signed out: close the settings sheet, then after 0.2 s
    // show the first-run window and close the product's other windows.
    void logoutAndShowSetup();

    // The application's delegate: the one built last and still alive; none before.
    static AppDelegate* applicationDelegate();
    // Close the main window and drop its reference; nothing without a delegate.
    static void closeMainWindow();
    // Close the settings sheet; nothing without a delegate.
    static void dismissSettingsSheet();

    QWidget* mainWindow() const { return m_mainWindow; }
    QWidget* setupWindow() const { return m_setupWindow; }
    ActivationPolicy activationPolicy() const { return m_activationPolicy; }

    static constexpr const char* mainWindowFrameKey = "NSWindow Frame ZerbKorvelMainWindow";

Q_SIGNALS:
    // Routing finished (the first window was chosen).
    void routed();
    // Fully up: the first window shown and, on the main route, the shortcuts' monitoring
    // settled. A copy started by the one it replaced confirms its start then.
    void cameUp();

private:
    void routeToInitialWindow();
    // When setup was done and the start found no session (a locked keyring, a service out
    // of reach), looks for the session again and, when found, routes as a signed-in start
    // does: the first-run window goes and the main window opens.
    void restoreSessionAndRoute();
    // A stored sign-in the service was out of reach for is tried again later.
    void retryRestoreWhenOffline();
    void handleNotification(const QString& name, const QVariantMap& userInfo);
    void handleShowMainWindow(const QVariantMap& userInfo);
    void handleShowSettings();
    void startMainRoutines();
    void confirmWhenUp();
    // While the copy that replaces this one starts: no shortcuts, no windows.
    void stepAsideForNewCopy();
    void comeBackAfterRollback();
    void showHandOverNotice();
    void setActivationPolicy(ActivationPolicy policy) { m_activationPolicy = policy; }
    void restoreOrCentre(QWidget* window);
    static void centre(QWidget* window);

    std::unique_ptr<AppState> m_appState;
    CloudSession& m_cloudSession;
    Permissions& m_permissions;
    UserDefaults& m_defaults;
    GitHubMetadataCache* m_githubCache = nullptr;
    std::unique_ptr<SessionRestoreRetry> m_ownRestoreRetry;
    SessionRestoreRetry* m_restoreRetry = nullptr;
    // Whether the session was signed in at its last change: a sign-out after that leads
    // back to the first-run window.
    bool m_wasSignedIn = false;
    QPointer<QWidget> m_setupWindow;
    QPointer<QWidget> m_settingsWindow;
    QPointer<QWidget> m_mainWindow;
    ActivationPolicy m_activationPolicy = ActivationPolicy::accessory;
    QList<QPointer<QWidget>> m_hiddenForNewCopy;
    QPointer<QWidget> m_handOverNotice;
    bool m_monitoredBeforeNewCopy = false;
    bool m_steppedAside = false;
};
