#include "app/AppDelegate.h"
#include "app/AppState.h"
#include "cloud/CloudAPI.h"
#include "cloud/CloudSession.h"
#include "mainwindow/MainWindowView.h"
#include "platform/NotificationCenter.h"
#include "settings/TokenStore.h"
#include "support/AppStateFixture.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Policy = AppDelegate::ActivationPolicy;

// The delegate over fakes, with a cloud session that has no stored sign-in (it ends
// signed out at once) and a cloud address nobody listens on.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { build(); }

    void build()
    {
        delegate.reset();
        session.reset();
        api.reset();
        CloudAPI::Config config;
        config.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        api = std::make_unique<CloudAPI>(TokenStore(fixture.secrets), config);
        session = std::make_unique<CloudSession>(*api);
        delegate = std::make_unique<AppDelegate>(fixture.makeState(), *session, fixture.permissions,
                                                 *fixture.defaults.defaults);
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

    AppStateFixture fixture;
    std::unique_ptr<CloudAPI> api;
    std::unique_ptr<CloudSession> session;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, FirstLaunchShowsOnlyTheFirstRunWindowAndStartsNothing)
{
    launchAndRoute();
    ASSERT_NE(delegate->setupWindow(), nullptr);
    EXPECT_TRUE(delegate->setupWindow()->isVisible());
    EXPECT_EQ(delegate->setupWindow()->size(), QSize(580, 860));
    EXPECT_EQ(delegate->setupWindow()->minimumSize(), QSize(540, 780));
    EXPECT_EQ(delegate->setupWindow()->maximumSize(), QSize(880, 1080));
    EXPECT_EQ(delegate->setupWindow()->windowTitle(), "ZerbKorvel");
    EXPECT_EQ(delegate->mainWindow(), nullptr);
    EXPECT_EQ(delegate->activationPolicy(), Policy::regular);
    EXPECT_FALSE(state().isAccessibilityPolling());
    EXPECT_EQ(session->authState(), CloudSession::AuthState::signedOut);
}

TEST_F(AppDelegateTest, CompletedSetupButSignedOutStillShowsTheFirstRunWindow)
{
    fixture.defaults.defaults->setBool("hasCompletedSetup", true);
    build();
    launchAndRoute();
    EXPECT_NE(delegate->setupWindow(), nullptr);
    EXPECT_EQ(delegate->mainWindow(), nullptr);
    EXPECT_FALSE(state().isAccessibilityPolling());
}

TEST_F(AppDelegateTest, CompletingSetupOpensTheMainWindowAndStartsPolling)
{
    launchAndRoute();
    QPointer<QWidget> setup = delegate->setupWindow();
    auto* finish = setup->findChild<QPushButton*>("finishSetup");
    ASSERT_NE(finish, nullptr);
    finish->click();
    QCoreApplication::processEvents();

    EXPECT_TRUE(state().hasCompletedSetup());
    EXPECT_TRUE(fixture.defaults.defaults->boolValue("hasCompletedSetup"));
    EXPECT_EQ(delegate->setupWindow(), nullptr);
    EXPECT_TRUE(setup.isNull() || !setup->isVisible());
    ASSERT_NE(delegate->mainWindow(), nullptr);
    EXPECT_EQ(delegate->mainWindow()->size(), QSize(1180, 760));
    EXPECT_EQ(delegate->mainWindow()->minimumSize(), QSize(980, 640));
    EXPECT_TRUE(state().isAccessibilityPolling());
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
    EXPECT_EQ(delegate->mainWindow()->size(), QSize(1000, 700));
    EXPECT_EQ(delegate->activationPolicy(), Policy::regular);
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
    state().startAccessibilityPolling();

    delegate->handleShowSetup();
    EXPECT_FALSE(state().hasCompletedSetup());
    EXPECT_FALSE(state().isAccessibilityPolling());
    ASSERT_NE(delegate->setupWindow(), nullptr);

    delegate->setupWindow()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(state().hasCompletedSetup());
    EXPECT_TRUE(state().isAccessibilityPolling());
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
    QTest::qWait(400);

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

} // namespace
