#include "app/AppDelegate.h"
#include "app/ZerbKorvelApp.h"
#include "cloud/CloudAPI.h"
#include "cloud/CloudSession.h"
#include "menubar/MenuBarView.h"
#include "platform/NotificationCenter.h"
#include "settings/TokenStore.h"
#include "support/AppStateFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class ZerbKorvelAppTest : public ::testing::Test {
protected:
    ZerbKorvelAppTest()
    {
        CloudAPI::Config config;
        config.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        api = std::make_unique<CloudAPI>(TokenStore(fixture.secrets), config);
        session = std::make_unique<CloudSession>(*api);
        delegate = std::make_unique<AppDelegate>(fixture.makeState(), *session, fixture.permissions,
                                                 *fixture.defaults.defaults);
    }

    AppStateFixture fixture;
    std::unique_ptr<CloudAPI> api;
    std::unique_ptr<CloudSession> session;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(ZerbKorvelAppTest, TrayIconFollowsTheStoredSwitchLive)
{
    ZerbKorvelApp app(*delegate, *fixture.defaults.defaults);
    EXPECT_TRUE(app.showMenuBarIcon()) << "shown when nothing is stored";
    EXPECT_TRUE(app.isTrayIconVisible());

    fixture.defaults.defaults->setBool("show_menu_bar_icon", false);
    EXPECT_FALSE(app.isTrayIconVisible());
    fixture.defaults.defaults->setBool("show_menu_bar_icon", true);
    EXPECT_TRUE(app.isTrayIconVisible()) << "comes back without a restart";
}

TEST_F(ZerbKorvelAppTest, AStoredFalseAtLaunchInsertsNoIconButTheAppStillWorks)
{
    fixture.defaults.defaults->setBool("show_menu_bar_icon", false);
    ZerbKorvelApp app(*delegate, *fixture.defaults.defaults);
    EXPECT_FALSE(app.isTrayIconVisible());
    delegate->showMainWindow();
    EXPECT_NE(delegate->mainWindow(), nullptr);
}

TEST_F(ZerbKorvelAppTest, IconFollowsRecordingState)
{
    ZerbKorvelApp app(*delegate, *fixture.defaults.defaults);
    const auto pixels = [&] { return app.currentIcon().pixmap(22, 22).toImage(); };
    const QImage idle = pixels();
    delegate->appState().setIsRecording(true);
    const QImage recording = pixels();
    delegate->appState().setIsRecording(false);
    delegate->appState().setIsTranscribing(true);
    const QImage transcribing = pixels();
    EXPECT_NE(idle, recording);
    EXPECT_NE(recording, transcribing);
    EXPECT_NE(idle, transcribing);
    delegate->appState().setIsTranscribing(false);
    EXPECT_EQ(pixels(), idle);
}

TEST_F(ZerbKorvelAppTest, PanelCommandsPostTheApplicationNotifications)
{
    ZerbKorvelApp app(*delegate, *fixture.defaults.defaults);
    app.openPanel();
    auto* panel = qobject_cast<MenuBarView*>(QApplication::activePopupWidget());
    ASSERT_NE(panel, nullptr);
    auto* status = panel->findChild<QLabel*>("statusPill");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("Готово"));

    QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
    panel->findChild<QPushButton*>("openSettings")->click();
    ASSERT_EQ(posted.count(), 1);
    EXPECT_EQ(posted.at(0).at(0).toString(), "showSettings");
    EXPECT_TRUE(posted.at(0).at(1).toMap().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a command closes the panel";
}

TEST(MenuBarViewText, StatusPillByState)
{
    EXPECT_EQ(MenuBarView::statusText(true, true), QStringLiteral("Запись"));
    EXPECT_EQ(MenuBarView::statusText(false, true), QStringLiteral("Распознаю"));
    EXPECT_EQ(MenuBarView::statusText(false, false), QStringLiteral("Готово"));
    EXPECT_EQ(MenuBarView::appVersion(), "0.1.0");
}

} // namespace
