#include "app/AppDelegate.h"
#include "app/AppState.h"
#include "audio/AudioRecorderError.h"
#include "cloud/CloudAPI.h"
#include "cloud/CloudSession.h"
#include "cloud/SessionRestoreRetry.h"
#include "mainwindow/MainWindowView.h"
#include "onboarding/GitHubMetadataCache.h"
#include "onboarding/SetupView.h"
#include "platform/NotificationCenter.h"
#include "settings/TokenStore.h"
#include "support/AppStateFixture.h"
#include "support/EventLoopWait.h"
#include "support/FakeCloudServer.h"
#include "support/FakeNetworkReachability.h"
#include "support/FakeScheduler.h"
#include "ui/FrameClock.h"
#include "updates/UpdateManager.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Policy = AppDelegate::ActivationPolicy;

// The delegate over fakes, with a cloud session that has no stored sign-in (it ends
// signed out at once) and a cloud address nobody listens on.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { build(); }

    void build(const QUrl& cloud = QUrl(QStringLiteral("http://127.0.0.1:9")))
    {
        delegate.reset();
        session.reset();
        api.reset();
        CloudAPI::Config config;
        config.baseURL = cloud;
        api = std::make_unique<CloudAPI>(TokenStore(fixture.secrets), config);
        session = std::make_unique<CloudSession>(*api);
        delegate = std::make_unique<AppDelegate>(fixture.makeState(), *session, fixture.permissions,
                                                 *fixture.defaults.defaults, nullptr, &github, &restoreRetry);
    }

    // The first-run window's metadata prefetch goes nowhere.
    static GitHubMetadataCache::Config closedGitHub()
    {
        GitHubMetadataCache::Config config;
        config.apiBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.owner = QStringLiteral("o");
        config.name = QStringLiteral("n");
        return config;
    }

    // A new user through the first-run window: sign-in, permissions, shortcuts, ready.
    void signInThroughTheFirstRunWindow(const QString& email, const QString& password)
    {
        auto* view = delegate->setupWindow()->findChild<SetupView*>();
        ASSERT_NE(view, nullptr);
        auto* primary = view->findChild<QAbstractButton*>(QStringLiteral("primaryButton"));
        primary->click();
        ASSERT_EQ(view->state().currentStep, SetupView::SetupStep::auth);
        auto* emailField = view->findChild<QLineEdit*>(QStringLiteral("authEmailField"));
        auto* passwordField = view->findChild<QLineEdit*>(QStringLiteral("authPasswordField"));
        QTest::keyClicks(emailField, email);
        QTest::keyClicks(passwordField, password);
        view->findChild<QPushButton*>(QStringLiteral("submitAuth"))->click();
        ASSERT_TRUE(
            QTest::qWaitFor([view] { return view->state().currentStep == SetupView::SetupStep::permissions; }, 5000));
        primary->click();
        ASSERT_EQ(view->state().currentStep, SetupView::SetupStep::shortcut);
        primary->click();
        ASSERT_EQ(view->state().currentStep, SetupView::SetupStep::ready);
        EXPECT_EQ(primary->text(), QStringLiteral("Начать"));
        primary->click();
    }

    void launchAndRoute()
    {
        QSignalSpy routed(delegate.get(), &AppDelegate::routed);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(routed.count() > 0 || routed.wait(3000)) << "routing never finished";
    }

    void post(const char* name, const QVariantMap& info = {})
    {
        NotificationCenter::defaultCenter().post(QString::fromLatin1(name), info);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    AppState& state() { return delegate->appState(); }

    // The main window's size on the test's screen: as asked where it fits, else as large as
    // the screen allows, never below 980 × 640 (the offscreen screen is 800 wide).
    static QSize fittedMainWindow(QSize asked)
    {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        return QSize(std::max(std::min(asked.width(), available.width()), 980),
                     std::max(std::min(asked.height(), available.height()), 640));
    }

    AppStateFixture fixture;
    GitHubMetadataCache github{closedGitHub()};
    FakeNetworkReachability network;
    FakeScheduler retryClock;
    SessionRestoreRetry restoreRetry{&network, retryClock};
    std::unique_ptr<CloudAPI> api;
    std::unique_ptr<CloudSession> session;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, FirstLaunchShowsOnlyTheFirstRunWindowAndStartsNothing)
{
    launchAndRoute();
    ASSERT_NE(delegate->setupWindow(), nullptr);
    EXPECT_TRUE(delegate->setupWindow()->isVisible());
    // 580 × 860, no taller than the screen leaves under a title bar, and never shorter
    // than the 700 that a 1366 × 768 laptop screen has room for.
    const int room = QGuiApplication::primaryScreen()->availableGeometry().height() - 40;
    EXPECT_EQ(delegate->setupWindow()->size(), QSize(580, std::clamp(room, SetupView::minimumHeight, 860)));
    EXPECT_EQ(delegate->setupWindow()->minimumSize(), QSize(540, SetupView::minimumHeight));
    EXPECT_EQ(delegate->setupWindow()->maximumSize(), QSize(880, 1080));
    EXPECT_EQ(delegate->setupWindow()->windowTitle(), "ZerbKorvel");
    EXPECT_EQ(delegate->mainWindow(), nullptr);
    EXPECT_EQ(delegate->activationPolicy(), Policy::regular);
    EXPECT_FALSE(state().permissionRequests().isAccessibilityPolling());
    EXPECT_EQ(session->authState(), CloudSession::AuthState::signedOut);
}

// A first-run window closed by hand stays the one referred to, but gives back its window on
// the display (and with it the buffer of its frame); a new one is built when asked for.
TEST_F(AppDelegateTest, AFirstRunWindowClosedByHandGivesBackItsDisplayWindow)
{
    launchAndRoute();
    QPointer<QWidget> window = delegate->setupWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->windowHandle(), nullptr);
    window->close();
    ASSERT_TRUE(waitFor([&] { return window && window->windowHandle() == nullptr; }))
        << "the closed window keeps its display window";
    EXPECT_EQ(delegate->setupWindow(), window.data());
    EXPECT_EQ(delegate->activationPolicy(), Policy::regular);

    delegate->handleShowSetup();
    ASSERT_NE(delegate->setupWindow(), nullptr);
    EXPECT_NE(delegate->setupWindow(), window.data());
    EXPECT_TRUE(delegate->setupWindow()->isVisible());
}

// The first-run window is titled, closable and resizable but offers no minimise, and a
// minimise asked for anyway is undone; the main window keeps its minimise button.
TEST_F(AppDelegateTest, TheFirstRunWindowCannotBeMinimised)
{
    launchAndRoute();
    QWidget* setup = delegate->setupWindow();
    ASSERT_NE(setup, nullptr);
    const Qt::WindowFlags flags = setup->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    setup->showMinimized();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(setup->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(setup->isVisible());

    delegate->showMainWindow();
    ASSERT_NE(delegate->mainWindow(), nullptr);
    EXPECT_TRUE(delegate->mainWindow()->windowFlags() & Qt::WindowMinimizeButtonHint ||
                !(delegate->mainWindow()->windowFlags() & Qt::CustomizeWindowHint))
        << "the main window has the full set of buttons";
}

TEST_F(AppDelegateTest, CompletedSetupButSignedOutStillShowsTheFirstRunWindow)
{
    fixture.defaults.defaults->setBool("hasCompletedSetup", true);
    build();
    launchAndRoute();
    EXPECT_NE(delegate->setupWindow(), nullptr);
    EXPECT_EQ(delegate->mainWindow(), nullptr);
    EXPECT_FALSE(state().permissionRequests().isAccessibilityPolling());
}

// Started at login with the keyring still locked: the stored session reads as nothing and
// the first-run window comes up. Once the keyring is unlocked, the session found there
// routes as a signed-in start: the first-run window goes and the main window opens. A
// keyring that still holds no session changes nothing.
TEST_F(AppDelegateTest, AKeyringUnlockedAfterTheStartRoutesToTheSessionFoundThere)
{
    FakeCloudServer server;
    ASSERT_TRUE(server.listen());
    server.addAccount(QStringLiteral("a@b.ru"), QStringLiteral("secret"));
    fixture.defaults.defaults->setBool("hasCompletedSetup", true);
    fixture.permissions.accessibility = true; // no modal alert on the main route
    for (const bool sessionStored : {false, true}) {
        SCOPED_TRACE(sessionStored ? "a session in the keyring" : "no session in the keyring");
        TokenStore(fixture.secrets).clear();
        QCoreApplication::processEvents();
        if (sessionStored) {
            const auto [access, refresh] = server.issueSession(QStringLiteral("a@b.ru"));
            TokenStore(fixture.secrets)
                .saveSession(access, refresh, QStringLiteral("user-1"), QStringLiteral("a@b.ru"));
            QCoreApplication::processEvents();
        }
        fixture.secrets.refuseReads = true; // locked
        build(server.baseURL());
        launchAndRoute();
        ASSERT_NE(delegate->setupWindow(), nullptr);
        QPointer<QWidget> setup = delegate->setupWindow();
        ASSERT_EQ(delegate->mainWindow(), nullptr);

        fixture.secrets.refuseReads = false;
        delegate->keyringUnlocked();
        if (sessionStored) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->mainWindow() != nullptr; }, 5000))
                << "the session found after the unlock was not used";
            EXPECT_EQ(session->authState(), CloudSession::AuthState::signedIn);
            EXPECT_EQ(delegate->setupWindow(), nullptr);
            EXPECT_TRUE(!setup || !setup->isVisible()) << "the first-run window stayed";
            EXPECT_TRUE(state().permissionRequests().isAccessibilityPolling());
        } else {
            QTest::qWait(200);
            EXPECT_EQ(delegate->mainWindow(), nullptr);
            EXPECT_EQ(delegate->setupWindow(), setup.data());
            EXPECT_EQ(session->authState(), CloudSession::AuthState::signedOut);
        }
        delegate.reset();
    }
}

// Started by the autostart entry before the Wi-Fi connected: the stored sign-in cannot be
// restored and the first-run window comes up, with the tokens kept. Once the service can
// be reached, the sign-in is tried again, when the network comes or by the growing waits
// alone, and the app routes as a signed-in start: the first-run window goes and the main
// window opens, without a restart. A try while still offline waits again, longer.
TEST_F(AppDelegateTest, AStartOfflineRoutesToTheStoredSessionOnceTheServiceCanBeReached)
{
    fixture.defaults.defaults->setBool("hasCompletedSetup", true);
    fixture.permissions.accessibility = true; // no modal alert on the main route
    for (const bool networkNews : {true, false}) {
        SCOPED_TRACE(networkNews ? "the network says it came" : "no network news, the waits alone");
        FakeCloudServer server;
        ASSERT_TRUE(server.listen());
        const quint16 port = server.port();
        const QUrl cloud = server.baseURL();
        server.addAccount(QStringLiteral("a@b.ru"), QStringLiteral("secret"));
        const auto [access, refresh] = server.issueSession(QStringLiteral("a@b.ru"));
        TokenStore(fixture.secrets).saveSession(access, refresh, QStringLiteral("user-1"), QStringLiteral("a@b.ru"));
        QCoreApplication::processEvents();
        server.close(); // offline: nothing answers on the service's port
        network.setOnline(false);
        build(cloud);
        launchAndRoute();
        ASSERT_NE(delegate->setupWindow(), nullptr);
        QPointer<QWidget> setup = delegate->setupWindow();
        EXPECT_EQ(delegate->mainWindow(), nullptr);
        EXPECT_EQ(session->authState(), CloudSession::AuthState::signedOut);
        EXPECT_TRUE(TokenStore(fixture.secrets).isAuthenticated()) << "the stored sign-in was dropped";
        ASSERT_TRUE(delegate->isWaitingForNetwork()) << "nothing will try the sign-in again";

        // A try while the service is still out of reach waits again, twice as long.
        retryClock.advance(SessionRestoreRetry::firstWaitMs);
        ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->isWaitingForNetwork(); }, 5000));
        EXPECT_EQ(delegate->mainWindow(), nullptr);
        EXPECT_EQ(retryClock.requestedDelaysMs().last(), 2 * SessionRestoreRetry::firstWaitMs);

        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port)) << "the port was taken meanwhile";
        if (networkNews)
            network.setOnline(true);
        else
            retryClock.advance(2 * SessionRestoreRetry::firstWaitMs);
        ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->mainWindow() != nullptr; }, 5000))
            << "the sign-in was not tried again once the service could be reached";
        EXPECT_EQ(session->authState(), CloudSession::AuthState::signedIn);
        EXPECT_EQ(delegate->setupWindow(), nullptr);
        EXPECT_TRUE(!setup || !setup->isVisible()) << "the first-run window stayed";
        EXPECT_TRUE(state().shortcutMonitoring().shouldMonitorHotkeys());
        EXPECT_FALSE(delegate->isWaitingForNetwork());
        delegate.reset();
        TokenStore(fixture.secrets).clear();
        QCoreApplication::processEvents();
    }
}

// A session the service refuses, or no stored sign-in at all, is not tried again.
TEST_F(AppDelegateTest, OnlyAStoredSignInTheServiceWasOutOfReachForIsTriedAgain)
{
    FakeCloudServer server;
    ASSERT_TRUE(server.listen());
    fixture.defaults.defaults->setBool("hasCompletedSetup", true);
    TokenStore(fixture.secrets).saveSession(QStringLiteral("stale"), QStringLiteral("stale-refresh"));
    QCoreApplication::processEvents();
    build(server.baseURL());
    launchAndRoute();
    EXPECT_EQ(session->authState(), CloudSession::AuthState::signedOut);
    EXPECT_NE(delegate->setupWindow(), nullptr);
    EXPECT_FALSE(delegate->isWaitingForNetwork()) << "a refused session was taken for an offline start";
}

TEST_F(AppDelegateTest, CompletingSetupOpensTheMainWindowAndStartsPolling)
{
    FakeCloudServer server;
    ASSERT_TRUE(server.listen());
    server.addAccount(QStringLiteral("a@b.ru"), QStringLiteral("secret"));
    build(server.baseURL());
    launchAndRoute();
    QPointer<QWidget> setup = delegate->setupWindow();
    ASSERT_NE(setup, nullptr);
    signInThroughTheFirstRunWindow(QStringLiteral("a@b.ru"), QStringLiteral("secret"));
    QCoreApplication::processEvents();

    EXPECT_TRUE(state().hasCompletedSetup());
    EXPECT_TRUE(fixture.defaults.defaults->boolValue("hasCompletedSetup"));
    EXPECT_EQ(delegate->setupWindow(), nullptr);
    EXPECT_TRUE(setup.isNull() || !setup->isVisible());
    ASSERT_NE(delegate->mainWindow(), nullptr);
    EXPECT_EQ(delegate->mainWindow()->size(), fittedMainWindow(QSize(1180, 760)));
    EXPECT_EQ(delegate->mainWindow()->minimumSize(), QSize(980, 640));
    EXPECT_TRUE(state().permissionRequests().isAccessibilityPolling());
    EXPECT_EQ(delegate->activationPolicy(), Policy::regular);
}

TEST_F(AppDelegateTest, MissingAccessibilityAtCompletionRaisesTheAlertFirst)
{
    fixture.permissions.accessibility = false;
    launchAndRoute();
    bool alertSeen = false;
    QTimer::singleShot(100, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            alertSeen = true;
            EXPECT_EQ(delegate->mainWindow(), nullptr) << "the alert comes before the main window";
            modal->close();
        }
    });
    delegate->completeSetup();
    EXPECT_TRUE(alertSeen);
    EXPECT_NE(delegate->mainWindow(), nullptr);
}

TEST_F(AppDelegateTest, ShowMainWindowWritesTheTabAndKeepsItWithoutOne)
{
    delegate->showMainWindow(QStringLiteral("history"));
    EXPECT_EQ(state().mainWindowTab(), "history");
    QCoreApplication::processEvents();
    auto* view = delegate->mainWindow()->findChild<MainWindowView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selectedTab(), MainTab::history);

    QWidget* first = delegate->mainWindow();
    delegate->showMainWindow();
    EXPECT_EQ(state().mainWindowTab(), "history");
    EXPECT_EQ(delegate->mainWindow(), first) << "an open main window is reused";

    delegate->applicationDidFinishLaunching(); // subscribes to the notifications
    post("ZerbKorvelShowMainWindow", {{"tab", QStringLiteral("help")}});
    EXPECT_EQ(state().mainWindowTab(), "help");
    post("ZerbKorvelShowMainWindow", {{"tab", 5}});
    EXPECT_EQ(state().mainWindowTab(), "help") << "a tab that is not a string is ignored";
}

TEST_F(AppDelegateTest, ShowSettingsSetsTheSheetFlagBeforeTheWindowIsBuilt)
{
    delegate->applicationDidFinishLaunching();
    post("showSettings");
    EXPECT_TRUE(state().showSettingsSheet());
    ASSERT_NE(delegate->mainWindow(), nullptr);
    auto* view = delegate->mainWindow()->findChild<MainWindowView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isSettingsSheetShown());
}

TEST_F(AppDelegateTest, ClosingTheMainWindowDropsItAndALaterShowBuildsAFreshOneAtTheSavedFrame)
{
    delegate->showMainWindow();
    QWidget* window = delegate->mainWindow();
    window->resize(1000, 700);
    window->move(40, 30);
    QCoreApplication::processEvents();
    window->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate->mainWindow(), nullptr);
    EXPECT_EQ(delegate->activationPolicy(), Policy::accessory);
    EXPECT_TRUE(fixture.defaults.defaults->data(AppDelegate::mainWindowFrameKey).has_value());

    delegate->showMainWindow();
    ASSERT_NE(delegate->mainWindow(), nullptr);
    EXPECT_EQ(delegate->mainWindow()->size(), fittedMainWindow(QSize(1000, 700)));
    EXPECT_EQ(delegate->activationPolicy(), Policy::regular);
}

// Stands in for the X server's store of animation frames: it only counts the times it is
// told to let go of them.
class CountingFramePresenter : public FramePresenter {
public:
    bool present(QWidget&, const QImage&, const QPoint&) override { return false; }
    void flush() override {}
    void forgetFrames() override { ++forgotten; }
    int forgotten = 0;
};

TEST_F(AppDelegateTest, TheClosedMainWindowsFramesAreLetGoOnceItIsGone)
{
    CountingFramePresenter presenter;
    FrameClock::shared().setPresenter(&presenter);
    delegate->showMainWindow();
    QPointer<QWidget> window = delegate->mainWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(presenter.forgotten, 0) << "an open window keeps its frames";

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(presenter.forgotten, 1);
    FrameClock::shared().setPresenter(nullptr);
}

TEST_F(AppDelegateTest, ReopenOpensTheMainWindowOnlyAfterSetup)
{
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_EQ(delegate->mainWindow(), nullptr);
    state().setHasCompletedSetup(true);
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
    EXPECT_EQ(delegate->mainWindow(), nullptr);
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_NE(delegate->mainWindow(), nullptr);
}

TEST_F(AppDelegateTest, RerunningSetupWhileOneIsVisibleOnlyRaisesIt)
{
    launchAndRoute();
    QWidget* first = delegate->setupWindow();
    state().setHasCompletedSetup(true);
    post("showSetup");
    EXPECT_EQ(delegate->setupWindow(), first);
    EXPECT_TRUE(state().hasCompletedSetup()) << "the flag is unchanged";
}

TEST_F(AppDelegateTest, ClosingARerunWithoutFinishingRestoresTheEarlierSetup)
{
    state().setHasCompletedSetup(true);
    delegate->showMainWindow();
    state().permissionRequests().startAccessibilityPolling();

    delegate->handleShowSetup();
    EXPECT_FALSE(state().hasCompletedSetup());
    EXPECT_FALSE(state().permissionRequests().isAccessibilityPolling());
    ASSERT_NE(delegate->setupWindow(), nullptr);

    delegate->setupWindow()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(state().hasCompletedSetup());
    EXPECT_TRUE(state().permissionRequests().isAccessibilityPolling());
    EXPECT_EQ(delegate->activationPolicy(), Policy::accessory);
    EXPECT_EQ(delegate->setupWindow(), nullptr);
    EXPECT_NE(delegate->mainWindow(), nullptr) << "the main window stays open";
}

TEST_F(AppDelegateTest, SignOutClosesTheSheetThenShowsTheFirstRunWindowAndClosesProductWindows)
{
    state().setHasCompletedSetup(true);
    state().setShowSettingsSheet(true);
    delegate->showMainWindow();
    QPointer<QWidget> main = delegate->mainWindow();

    delegate->logoutAndShowSetup();
    EXPECT_FALSE(state().showSettingsSheet());
    EXPECT_EQ(delegate->setupWindow(), nullptr) << "nothing happens before 0.2 s";
    // The 0.2 s timer may fire late on a loaded machine: wait for the window, boundedly.
    ASSERT_TRUE(waitFor([&] { return delegate->setupWindow() != nullptr; }))
        << "no first-run window after the sign-out";

    EXPECT_FALSE(state().hasCompletedSetup());
    ASSERT_NE(delegate->setupWindow(), nullptr);
    EXPECT_TRUE(delegate->setupWindow()->isVisible());
    EXPECT_EQ(delegate->mainWindow(), nullptr);
    EXPECT_TRUE(main.isNull() || !main->isVisible());
    EXPECT_EQ(delegate->activationPolicy(), Policy::regular);

    // Closing this first-run window does not bring the old setup back.
    delegate->setupWindow()->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(state().hasCompletedSetup());
}

TEST_F(AppDelegateTest, ASessionEndingAfterSetupLeadsBackToTheFirstRunWindow)
{
    FakeCloudServer server;
    ASSERT_TRUE(server.listen());
    server.addAccount(QStringLiteral("a@b.ru"), QStringLiteral("secret"));
    build(server.baseURL());
    launchAndRoute();
    signInThroughTheFirstRunWindow(QStringLiteral("a@b.ru"), QStringLiteral("secret"));
    ASSERT_TRUE(state().hasCompletedSetup());
    ASSERT_EQ(delegate->setupWindow(), nullptr);
    ASSERT_TRUE(state().shortcutMonitoring().shouldMonitorHotkeys());

    bool loggedOut = false;
    session->logout([&loggedOut] { loggedOut = true; });
    ASSERT_TRUE(QTest::qWaitFor([&loggedOut] { return loggedOut; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return delegate->setupWindow() != nullptr; }, 2000));
    EXPECT_TRUE(delegate->setupWindow()->isVisible());
    EXPECT_FALSE(state().hasCompletedSetup());
    EXPECT_FALSE(state().shortcutMonitoring().shouldMonitorHotkeys());
    EXPECT_EQ(delegate->mainWindow(), nullptr);
}

// ----- Signed in with setup complete

TEST_F(AppDelegateTest, SignedInAfterSetupStartsTheRoutinesThenOpensTheMainWindow)
{
    FakeCloudServer server;
    ASSERT_TRUE(server.listen());
    server.addAccount(QStringLiteral("a@b.ru"), QStringLiteral("secret"));
    fixture.defaults.defaults->setBool("hasCompletedSetup", true);

    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "accessibility granted" : "accessibility missing");
        const auto [access, refresh] = server.issueSession(QStringLiteral("a@b.ru"));
        TokenStore(fixture.secrets).saveSession(access, refresh, QStringLiteral("user-1"), QStringLiteral("a@b.ru"));
        fixture.permissions.accessibility = trusted;
        server.clearRequests();
        build(server.baseURL());
        const int earlyChecks = UpdateManager::shared().scheduledEarlyChecks();

        // What the state is when the accessibility alert is up (it is modal).
        bool alertSeen = false;
        bool mainWindowUnderAlert = true;
        bool monitoringUnderAlert = false;
        bool pollingUnderAlert = false;
        QTimer watcher;
        watcher.setInterval(5);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || alertSeen)
                return;
            alertSeen = true;
            mainWindowUnderAlert = delegate->mainWindow() != nullptr;
            monitoringUnderAlert = state().shortcutMonitoring().shouldMonitorHotkeys();
            pollingUnderAlert = state().permissionRequests().isAccessibilityPolling();
            modal->close();
        });
        watcher.start();
        launchAndRoute();
        watcher.stop();

        // The bootstrap asked for the profile with the stored token (a window of the round
        // before may still have a request of its own on the way).
        const auto profileRequests = server.requestsTo("GET", "/me");
        EXPECT_TRUE(std::any_of(profileRequests.begin(), profileRequests.end(), [&](const auto& r) {
            return r.header("Authorization") == "Bearer " + access.toUtf8();
        }));
        EXPECT_EQ(session->authState(), CloudSession::AuthState::signedIn);
        EXPECT_EQ(delegate->setupWindow(), nullptr) << "no first-run window when signed in";
        ASSERT_NE(delegate->mainWindow(), nullptr);
        EXPECT_TRUE(delegate->mainWindow()->isVisible());
        EXPECT_EQ(delegate->mainWindow()->size(), fittedMainWindow(QSize(1180, 760)));
        EXPECT_EQ(delegate->activationPolicy(), Policy::regular);
        EXPECT_TRUE(state().shortcutMonitoring().shouldMonitorHotkeys());
        EXPECT_TRUE(state().permissionRequests().isAccessibilityPolling());
        QCoreApplication::processEvents();
        EXPECT_EQ(UpdateManager::shared().scheduledEarlyChecks(), earlyChecks + 1);
        EXPECT_EQ(alertSeen, !trusted);
        if (alertSeen) {
            EXPECT_FALSE(mainWindowUnderAlert) << "the alert comes before the main window";
            EXPECT_TRUE(monitoringUnderAlert) << "monitoring starts before the alert";
            EXPECT_TRUE(pollingUnderAlert);
        }
        delegate->mainWindow()->close();
        QCoreApplication::processEvents();
    }
}

// ----- The statics that reach the application's delegate

// While the copy an update started comes up, this one leaves it the shortcut keys and the
// screen; put back, it shows again what it showed and watches the keys again.
TEST_F(AppDelegateTest, TheOldCopyStepsAsideForTheNewOneAndComesBackOnARollback)
{
    delegate->showMainWindow();
    QCoreApplication::processEvents();
    state().shortcutMonitoring().startHotkeyMonitoring();
    ASSERT_EQ(fixture.keyEvents.subscriberCount(), 1);
    QWidget* window = delegate->mainWindow();
    ASSERT_TRUE(window && window->isVisible());
    QWidget hiddenBefore;
    hiddenBefore.hide();

    Q_EMIT UpdateManager::shared().handOverStarted();
    EXPECT_EQ(fixture.keyEvents.subscriberCount(), 0) << "the keys are free for the new copy";
    EXPECT_FALSE(window->isVisible());
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible()) << top->metaObject()->className();

    Q_EMIT UpdateManager::shared().handOverUndone();
    EXPECT_EQ(fixture.keyEvents.subscriberCount(), 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(hiddenBefore.isVisible()) << "only what was shown comes back";
}

// A start waiting behind the start delay is a dictation about to begin: no hand-over
// starts meanwhile, and one that begins anyway drops it, so the microphone never opens in
// a copy whose shortcut release goes to the new one.
TEST_F(AppDelegateTest, AStartWaitingBehindTheStartDelayHoldsTheHandOverAndGoesWithTheStepAside)
{
    int opened = 0;
    fixture.seams.recorderStarter = [&](const QString&) {
        ++opened;
        return std::optional<AudioRecorderError>();
    };
    state().setShortcutStartDelay(0.3);
    EXPECT_FALSE(delegate->runUnderWay());
    state().scheduleShortcutStart(RecordingTriggerMode::hold);
    EXPECT_TRUE(delegate->runUnderWay()) << "the waiting start counts as a dictation under way";

    Q_EMIT UpdateManager::shared().handOverStarted();
    fixture.scheduler.advance(1000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(state().isRecording()) << "the start behind the delay went on in the copy that stepped aside";
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(delegate->runUnderWay());
    Q_EMIT UpdateManager::shared().handOverUndone();

    // A retry of an earlier dictation is one under way too.
    state().setRetryingItemIDs({QUuid::createUuid()});
    EXPECT_TRUE(delegate->runUnderWay());
    state().setRetryingItemIDs({});
    EXPECT_FALSE(delegate->runUnderWay());
}

// An open menu is closed when the copy steps aside, so a rollback does not bring it back
// grabbing the pointer at its old place; a launch meanwhile gets a notice, gone again at
// the rollback.
TEST_F(AppDelegateTest, SteppingAsideClosesMenusAndALaunchMeanwhileIsToldTheUpdateIsBeingInstalled)
{
    // The tray's menu open, with no window of the app's on screen.
    QMenu menu;
    menu.addAction(QStringLiteral("Пункт"));
    menu.popup(QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 3000));
    Q_EMIT UpdateManager::shared().handOverStarted();
    EXPECT_FALSE(menu.isVisible());
    Q_EMIT UpdateManager::shared().handOverUndone();
    EXPECT_FALSE(menu.isVisible()) << "the menu came back at the rollback";

    Q_EMIT UpdateManager::shared().handOverStarted();
    EXPECT_EQ(delegate->handOverNotice(), nullptr);
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    QPointer<QWidget> notice = delegate->handOverNotice();
    EXPECT_NE(notice, nullptr) << "a launch during the wait shows nothing";
    if (auto* box = qobject_cast<QMessageBox*>(notice.data())) {
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->text(), QStringLiteral("Устанавливаю обновление…"));
        // A second launch raises the same notice.
        delegate->applicationShouldHandleReopen(false);
        EXPECT_EQ(delegate->handOverNotice(), box);
    }
    EXPECT_EQ(delegate->mainWindow(), nullptr) << "the launch brings no window of this copy";
    Q_EMIT UpdateManager::shared().handOverUndone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(!notice || !notice->isVisible());
}

TEST_F(AppDelegateTest, StaticsReachTheLiveDelegateAndDoNothingWithoutOne)
{
    EXPECT_EQ(AppDelegate::applicationDelegate(), delegate.get());
    delegate->showMainWindow();
    QPointer<QWidget> window = delegate->mainWindow();
    ASSERT_FALSE(window.isNull());
    state().setShowSettingsSheet(true);

    AppDelegate::dismissSettingsSheet();
    EXPECT_FALSE(state().showSettingsSheet());
    AppDelegate::closeMainWindow();
    EXPECT_EQ(delegate->mainWindow(), nullptr);
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    EXPECT_EQ(delegate->activationPolicy(), Policy::accessory) << "the window's own close rule ran";
    // A later show builds a fresh window.
    delegate->showMainWindow();
    EXPECT_NE(delegate->mainWindow(), nullptr);

    delegate.reset();
    EXPECT_EQ(AppDelegate::applicationDelegate(), nullptr);
    AppDelegate::closeMainWindow();
    AppDelegate::dismissSettingsSheet();
}

} // namespace
