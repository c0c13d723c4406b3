#include "app/AppDelegate.h"

#include "app/AppState.h"
#include "app/TrayFootprint.h"
#include "cloud/CloudSession.h"
#include "cloud/SessionRestoreRetry.h"
#include "mainwindow/MainWindowView.h"
#include "onboarding/GitHubMetadataCache.h"
#include "onboarding/SetupView.h"
#include "platform/AppName.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/Permissions.h"
#include "platform/PostToOwner.h"
#include "platform/StartStages.h"
#include "platform/TimerScheduler.h"
#include "platform/UserDefaults.h"
#include "settings/FrameAutosave.h"
#include "settingssheet/AccountSignOut.h"
#include "ui/ApplicationLook.h"
#include "ui/KeyboardFocus.h"
#include "ui/ScreenFit.h"
#include "ui/ZerbKorvelTheme.h"
#include "updates/ReleaseInstaller.h"
#include "updates/UpdateManager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A top-level window built in code around a root view. It reports its closing, so the
// delegate can apply its close rules, and it is not deleted when closed.
class AppWindow : public QWidget {
public:
    std::function<void()> onWillClose;
    // After a close that went through.
    std::function<void()> onClosed;
    std::function<void()> onMovedOrResized;
    // A window that cannot be minimised offers no minimise button, and a minimise asked for
    // anyway (a window-manager key, say) is undone.
    bool minimizable = true;

    // Gives back the window on the display and what it holds there; a later show would
    // make a new one.
    void releaseDisplayWindow() { destroy(); }

protected:
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (!minimizable && event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
            postToOwner(this, [this] { setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive); });
    }
    void closeEvent(QCloseEvent* event) override
    {
        if (onWillClose)
            onWillClose();
        QWidget::closeEvent(event);
        if (event->isAccepted() && onClosed)
            onClosed();
    }
    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        if (onMovedOrResized)
            onMovedOrResized();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (onMovedOrResized)
            onMovedOrResized();
    }
};

AppWindow* makeWindow(QWidget* rootView, QSize contentSize)
{
    auto* window = new AppWindow;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    KeyboardFocus::pressFocusedButtonsOnReturn(*window);
    window->setWindowTitle(AppName::displayName());
    // The application keeps the light appearance whatever the desktop theme is.
    window->setPalette(ZerbKorvelTheme::lightPalette());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rootView);
    window->resize(contentSize);
    return window;
}

// There is one delegate per run; the statics reach it through this.
QPointer<AppDelegate> g_applicationDelegate;

} // namespace

AppDelegate::AppDelegate(std::unique_ptr<AppState> appState, CloudSession& cloudSession, Permissions& permissions,
                         UserDefaults& defaults, QObject* parent, GitHubMetadataCache* githubCache,
                         SessionRestoreRetry* restoreRetry)
    : QObject(parent), m_appState(std::move(appState)), m_cloudSession(cloudSession), m_permissions(permissions),
      m_defaults(defaults), m_githubCache(githubCache), m_restoreRetry(restoreRetry)
{
    g_applicationDelegate = this;
    // The settings sheet's sign-out ends in the first-run window.
    AccountSignOut::setApplicationShowSetup(this, [this] { logoutAndShowSetup(); });
    if (!m_restoreRetry) {
        m_ownRestoreRetry = std::make_unique<SessionRestoreRetry>(nullptr, TimerScheduler::shared());
        m_restoreRetry = m_ownRestoreRetry.get();
    }
    connect(m_restoreRetry, &SessionRestoreRetry::due, this, &AppDelegate::restoreSessionAndRoute);
    m_appState->shortcutMonitoring().setReplacedProcess(
        ReleaseInstaller::replacedProcess(QCoreApplication::arguments()));
    UpdateManager& updates = UpdateManager::shared();
    connect(&updates, &UpdateManager::handOverStarted, this, &AppDelegate::stepAsideForNewCopy);
    connect(&updates, &UpdateManager::handOverUndone, this, &AppDelegate::comeBackAfterRollback);
}

bool AppDelegate::runUnderWay() const
{
    return m_appState->isRecording() || m_appState->isTranscribing() ||
           m_appState->pendingShortcutStartMode().has_value() || !m_appState->retryingItemIDs().isEmpty();
}

void AppDelegate::stepAsideForNewCopy()
{
    // A start still waiting behind the start delay would open the microphone with the
    // shortcut's release going to the new copy: it is dropped.
    m_appState->cancelPendingShortcutStart();
    // The new copy grabs the same keys: they must be free before it starts.
    m_monitoredBeforeNewCopy = m_appState->shortcutMonitoring().shouldMonitorHotkeys();
    m_appState->shortcutMonitoring().stopHotkeyMonitoring();
    m_appState->permissionRequests().stopAccessibilityPolling();
    m_steppedAside = true;
    m_hiddenForNewCopy.clear();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // The tray icon stays, saying the update is being installed, until the new copy's
        // own is there.
        if (window->inherits("QSystemTrayIconSys") || !window->isVisible())
            continue;
        // An open menu (and any other popup) would come back at a rollback grabbing the
        // pointer and keyboard at its old place: it is closed, not kept.
        if (window->windowType() == Qt::Popup) {
            window->close();
            continue;
        }
        window->hide();
        if (window->windowType() != Qt::ToolTip)
            m_hiddenForNewCopy.append(window);
    }
}

void AppDelegate::showHandOverNotice()
{
    if (!m_handOverNotice) {
        auto* notice = new QMessageBox(QMessageBox::Information, AppName::displayName(),
                                       QStringLiteral("Устанавливаю обновление…"), QMessageBox::Ok);
        notice->setObjectName(QStringLiteral("handOverNotice"));
        notice->setTextFormat(Qt::PlainText);
        notice->setInformativeText(QStringLiteral("Новая версия откроется сама, как только запустится."));
        notice->setWindowModality(Qt::NonModal);
        notice->setAttribute(Qt::WA_DeleteOnClose);
        m_handOverNotice = notice;
    }
    m_handOverNotice->show();
    m_handOverNotice->raise();
    m_handOverNotice->activateWindow();
}

void AppDelegate::comeBackAfterRollback()
{
    m_steppedAside = false;
    if (m_handOverNotice)
        m_handOverNotice->close();
    for (const QPointer<QWidget>& window : std::as_const(m_hiddenForNewCopy)) {
        if (window)
            window->show();
    }
    m_hiddenForNewCopy.clear();
    if (m_monitoredBeforeNewCopy) {
        m_appState->shortcutMonitoring().startHotkeyMonitoring();
        m_appState->permissionRequests().startAccessibilityPolling();
    }
}

void AppDelegate::confirmWhenUp()
{
    if (m_appState->shortcutMonitoring().isHotkeyMonitoringSettled() ||
        !m_appState->shortcutMonitoring().shouldMonitorHotkeys()) {
        Q_EMIT cameUp();
        return;
    }
    connect(&m_appState->shortcutMonitoring(), &ShortcutMonitoring::hotkeyMonitoringSettled, this, &AppDelegate::cameUp,
            Qt::SingleShotConnection);
}

AppDelegate::~AppDelegate()
{
    if (g_applicationDelegate == this)
        g_applicationDelegate.clear();
    AccountSignOut::clearApplicationShowSetup(this);
    delete m_mainWindow.data();
    delete m_setupWindow.data();
    delete m_handOverNotice.data();
}

void AppDelegate::applicationDidFinishLaunching()
{
    ZerbKorvelTheme::applyApplicationLook();
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this, &AppDelegate::handleNotification);
    m_wasSignedIn = m_cloudSession.authState() == CloudSession::AuthState::signedIn;
    connect(&m_cloudSession, &CloudSession::authStateChanged, this, [this] {
        const CloudSession::AuthState authState = m_cloudSession.authState();
        const bool signedOutNow = m_wasSignedIn && authState == CloudSession::AuthState::signedOut;
        m_wasSignedIn = authState == CloudSession::AuthState::signedIn;
        if (m_wasSignedIn)
            m_restoreRetry->stop();
        // A session that ends after setup (signed out, or refused by the service) can
        // only be started again from the first-run window.
        if (signedOutNow && m_appState->hasCompletedSetup())
            logoutAndShowSetup();
    });
    QPointer<AppDelegate> self(this);
    m_cloudSession.bootstrap([self] {
        if (!self)
            return;
        self->routeToInitialWindow();
        self->retryRestoreWhenOffline();
    });
}

void AppDelegate::keyringUnlocked()
{
    restoreSessionAndRoute();
}

bool AppDelegate::isWaitingForNetwork() const
{
    return m_restoreRetry->isWaiting();
}

void AppDelegate::retryRestoreWhenOffline()
{
    if (!m_appState->hasCompletedSetup() || m_mainWindow ||
        m_cloudSession.authState() != CloudSession::AuthState::signedOut || !m_cloudSession.restoreFailedOffline()) {
        m_restoreRetry->stop();
        return;
    }
    if (!m_restoreRetry->isWaiting())
        qCInfo(lcApp, "Cloud session: the service is out of reach; the sign-in is tried again when the network comes");
    m_restoreRetry->start();
}

void AppDelegate::restoreSessionAndRoute()
{
    // A user who signed in meanwhile, or a start that is still routing, decides alone.
    if (!m_appState->hasCompletedSetup() || m_mainWindow ||
        m_cloudSession.authState() != CloudSession::AuthState::signedOut)
        return;
    QPointer<AppDelegate> self(this);
    m_cloudSession.bootstrap([self] {
        if (!self)
            return;
        if (self->m_mainWindow || self->m_cloudSession.authState() != CloudSession::AuthState::signedIn) {
            self->retryRestoreWhenOffline();
            return;
        }
        if (QWidget* setup = self->m_setupWindow) {
            self->m_setupWindow.clear();
            setup->close();
            setup->deleteLater();
        }
        self->routeToInitialWindow();
    });
}

void AppDelegate::handleNotification(const QString& name, const QVariantMap& userInfo)
{
    if (name == QLatin1String("showSetup"))
        handleShowSetup();
    else if (name == QLatin1String("showSettings"))
        handleShowSettings();
    else if (name == QLatin1String("ZerbKorvelShowMainWindow"))
        handleShowMainWindow(userInfo);
}

void AppDelegate::startMainRoutines()
{
    m_appState->shortcutMonitoring().startHotkeyMonitoring();
    logStartStage("shortcuts started");
    m_appState->permissionRequests().startAccessibilityPolling();
    QTimer::singleShot(0, &UpdateManager::shared(), [] { UpdateManager::shared().startPeriodicChecks(); });
    if (!m_permissions.isAccessibilityTrusted())
        m_appState->permissionRequests().showAccessibilityAlert();
}

void AppDelegate::routeToInitialWindow()
{
    logStartStage("session restored");
    if (!m_appState->hasCompletedSetup() || m_cloudSession.authState() != CloudSession::AuthState::signedIn) {
        showSetupWindow();
        Q_EMIT routed();
        Q_EMIT cameUp();
        return;
    }
    startMainRoutines();
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->showMainWindow();
        Q_EMIT self->routed();
        self->confirmWhenUp();
    });
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    // The copy that replaces this one shows itself in a moment; until then the launch is
    // told so rather than answered with nothing.
    if (m_steppedAside) {
        showHandOverNotice();
        return true;
    }
    // Without a tray host a window is all the user has to reach the app (and quit it):
    // a launch always brings one up, the first-run window while setup is not complete.
    if (!m_appState->hasCompletedSetup()) {
        if (m_setupWindow) {
            m_setupWindow->show();
            m_setupWindow->raise();
            m_setupWindow->activateWindow();
        } else {
            showSetupWindow();
        }
        return true;
    }
    if (!hasVisibleWindows || m_mainWindow)
        showMainWindow();
    return true;
}

void AppDelegate::centre(QWidget* window)
{
    // Centred with its frame, once the window manager has given it one.
    ScreenFit::keepOnScreen(*window, ScreenFit::Placement::centre);
}

void AppDelegate::restoreOrCentre(QWidget* window)
{
    const auto saved = m_defaults.data(QString::fromLatin1(mainWindowFrameKey));
    if (!saved || !window->restoreGeometry(*saved)) {
        centre(window);
        return;
    }
    // A frame saved on a larger screen is brought inside this one.
    ScreenFit::keepOnScreen(*window, ScreenFit::Placement::keep);
}

void AppDelegate::showMainWindow(const std::optional<QString>& tab)
{
    setActivationPolicy(ActivationPolicy::regular);
    if (tab)
        m_appState->setMainWindowTab(*tab);
    if (m_mainWindow) {
        m_mainWindow->show();
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
        return;
    }

    auto* window = makeWindow(new MainWindowView(*m_appState), QSize(1180, 760));
    logStartStage("main window built");
    window->setObjectName(QStringLiteral("mainWindow"));
    window->setMinimumSize(980, 640);
    restoreOrCentre(window);
    window->show();
    logStartStage("main window shown");
    window->raise();
    window->activateWindow();
    m_mainWindow = window;

    QPointer<AppDelegate> self(this);
    // Coalesced: a drag sends a move event per step, and each write rewrites the whole
    // preferences file. Owned by the window; its destruction writes what is left.
    auto* frameAutosave =
        new FrameAutosave(m_defaults, QString::fromLatin1(mainWindowFrameKey), TimerScheduler::shared(), 0.5, window);
    window->onMovedOrResized = [window, frameAutosave] {
        if (window->isVisible())
            frameAutosave->frameChanged(window->saveGeometry());
    };
    window->onWillClose = [self, window, frameAutosave] {
        frameAutosave->flush();
        if (!self)
            return;
        if (self->m_mainWindow == window) {
            self->m_mainWindow.clear();
            // In the tray the app keeps nothing of the window, once it is really gone.
            QObject::connect(window, &QObject::destroyed, self, [self] {
                if (!self->m_mainWindow && !self->m_setupWindow && !self->m_settingsWindow)
                    TrayFootprint::shed();
            });
            window->deleteLater();
        }
        if (!self->m_setupWindow && !self->m_settingsWindow)
            self->setActivationPolicy(ActivationPolicy::accessory);
    };
}

void AppDelegate::handleShowMainWindow(const QVariantMap& userInfo)
{
    const QVariant tab = userInfo.value(QStringLiteral("tab"));
    if (tab.metaType().id() == QMetaType::QString)
        showMainWindow(tab.toString());
    else
        showMainWindow();
}

void AppDelegate::handleShowSettings()
{
    m_appState->setShowSettingsSheet(true);
    showMainWindow();
}

void AppDelegate::showSetupWindow()
{
    setActivationPolicy(ActivationPolicy::regular);
    QPointer<AppDelegate> self(this);
    SetupView::Services services;
    services.cloudSession = &m_cloudSession;
    services.permissions = &m_permissions;
    services.defaults = &m_defaults;
    services.scheduler = &TimerScheduler::shared();
    services.githubCache = m_githubCache ? m_githubCache : &GitHubMetadataCache::shared();
    auto* view = new SetupView(
        [self] {
            if (self)
                self->completeSetup();
        },
        *m_appState, services);
    auto* window = makeWindow(view, QSize(580, 860));
    window->setObjectName(QStringLiteral("setupWindow"));
    // The first-run window is titled, closable and resizable, but not minimisable.
    window->minimizable = false;
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    window->setMinimumSize(540, SetupView::minimumHeight);
    window->setMaximumSize(880, 1080);
    // On a short screen it opens no taller than the screen leaves under the title bar.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        constexpr int titleBarAllowance = 40;
        const int room = screen->availableGeometry().height() - titleBarAllowance;
        window->resize(window->width(), std::clamp(room, SetupView::minimumHeight, window->height()));
    }
    centre(window);
    // A first-run window closed by hand is never shown again (a new one is built), though
    // it stays the one referred to: what it holds on the display (its frame's buffer
    // among it) is given back, and with no window left the tray keeps nothing of it.
    window->onClosed = [self, window] {
        postToOwner(window, [self, window] {
            if (window->isVisible())
                return;
            window->releaseDisplayWindow();
            if (self && !self->m_mainWindow && !self->m_settingsWindow)
                TrayFootprint::shed();
        });
    };
    window->show();
    window->raise();
    window->activateWindow();
    // A first-run window that is replaced stays with its reference until the next one.
    if (m_setupWindow && m_setupWindow != window)
        m_setupWindow->deleteLater();
    m_setupWindow = window;
}

void AppDelegate::completeSetup()
{
    m_appState->setHasCompletedSetup(true);
    if (m_setupWindow) {
        QWidget* window = m_setupWindow;
        m_setupWindow.clear();
        window->close();
        window->deleteLater();
    }
    startMainRoutines();
    showMainWindow();
}

void AppDelegate::handleShowSetup()
{
    if (m_setupWindow && m_setupWindow->isVisible()) {
        m_setupWindow->raise();
        m_setupWindow->activateWindow();
        return;
    }
    const bool wasCompleted = m_appState->hasCompletedSetup();
    m_appState->setHasCompletedSetup(false);
    m_appState->permissionRequests().stopAccessibilityPolling();
    m_appState->shortcutMonitoring().stopHotkeyMonitoring();
    showSetupWindow();

    if (wasCompleted && m_setupWindow) {
        auto* window = static_cast<AppWindow*>(m_setupWindow.data());
        QPointer<AppDelegate> self(this);
        window->onWillClose = [self, window] {
            if (!self)
                return;
            if (!self->m_appState->hasCompletedSetup()) {
                // Closed without finishing: the earlier setup stands.
                self->m_appState->setHasCompletedSetup(true);
                self->m_appState->shortcutMonitoring().startHotkeyMonitoring();
                self->m_appState->permissionRequests().startAccessibilityPolling();
                self->setActivationPolicy(ActivationPolicy::accessory);
            }
            if (self->m_setupWindow == window)
                self->m_setupWindow.clear();
        };
    }
}

void AppDelegate::logoutAndShowSetup()
{
    m_appState->setShowSettingsSheet(false);
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(200, this, [self] {
        if (!self)
            return;
        self->m_appState->setHasCompletedSetup(false);
        self->handleShowSetup();
        QWidget* setup = self->m_setupWindow;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w == setup || !w->isWindow() || !w->isVisible())
                continue;
            if (w->windowFlags().testFlag(Qt::Tool) || w->windowFlags().testFlag(Qt::Popup))
                continue;
            const QString title = w->windowTitle();
            if (title.contains(QStringLiteral("ЗербКорвел")) || title.contains(QStringLiteral("ZerbKorvel")))
                w->close();
        }
        self->m_mainWindow.clear();
    });
}

AppDelegate* AppDelegate::applicationDelegate()
{
    return g_applicationDelegate.data();
}

void AppDelegate::closeMainWindow()
{
    AppDelegate* delegate = applicationDelegate();
    if (!delegate)
        return;
    if (QWidget* window = delegate->m_mainWindow) {
        window->close();
        // The close handler may have dropped it already.
        delegate->m_mainWindow.clear();
    }
}

void AppDelegate::dismissSettingsSheet()
{
    if (AppDelegate* delegate = applicationDelegate())
        delegate->m_appState->setShowSettingsSheet(false);
}
