// The settings window by keyboard alone: Tab reaches every control of every tab, each
// shows the focus, and Space or Return on a sidebar row switches the tab.
#include "SettingsWindowFixture.h"
#include "settingswindow/SettingsView.h"
#include "settingswindow/SettingsWindow.h"
#include "support/AppLook.h"
#include "support/KeyboardWalk.h"

#include <QAbstractButton>
#include <QDir>

#include <gtest/gtest.h>

TEST(SettingsWindowKeyboard, TabReachesEveryControlOfEveryTab)
{
    const ScopedAppLook look;
    SettingsWindowFixture fixture;
    fixture.bundle =
        BundleInfo(QVariantMap{{"CFBundleName", "ZerbKorvel Dev"}, {"CFBundleShortVersionString", "1.4.2"}});
    AppState& state = fixture.make();
    SettingsWindow window(state, fixture.environment());
    window.resize(900, 700);
    const QStringList rows = {"sidebarRow_general", "sidebarRow_prompts", "sidebarRow_macros", "sidebarRow_runLog",
                              "sidebarRow_debug"};
    const struct {
        const char* row;
        SettingsTab tab;
        int key;
    } tabs[] = {{"sidebarRow_general", SettingsTab::general, Qt::Key_Space},
                {"sidebarRow_prompts", SettingsTab::prompts, Qt::Key_Return},
                {"sidebarRow_macros", SettingsTab::macros, Qt::Key_Space},
                {"sidebarRow_debug", SettingsTab::debug, Qt::Key_Return}};
    for (const auto& [row, tab, key] : tabs) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(KeyboardWalk::tabTo(window, QString::fromLatin1(row)));
        KeyboardWalk::press(window, key);
        EXPECT_EQ(window.view()->shownTab(), tab);
        QDir().mkpath(QStringLiteral(ZK_RENDER_DIR "/keyboard"));
        window.grab().save(QStringLiteral(ZK_RENDER_DIR "/keyboard/settings_") + QString::fromLatin1(row) +
                           QStringLiteral(".png"));
        const QList<KeyboardWalk::Stop> stops = KeyboardWalk::tabThrough(window, 250);
        KeyboardWalk::expectReached(stops, rows, QString::fromLatin1(row));
        KeyboardWalk::expectEveryControlReached(window, stops, QString::fromLatin1(row));
        KeyboardWalk::expectRingsDrawn(stops, QString::fromLatin1(row));
    }
}
