// The settings window by keyboard alone: Tab reaches every control of every tab, each
// shows the focus, and Space or Return on a sidebar row switches the tab.
#include "SettingsWindowFixture.h"
#include "settingswindow/SettingsView.h"
#include "settingswindow/SettingsWindow.h"
#include "support/AppLook.h"
#include "support/KeyboardWalk.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QDir>

#include <gtest/gtest.h>

TEST(SettingsWindowKeyboard, TabReachesEveryControlOfEveryTab)
{
    const ScopedAppLook look;
    SettingsWindowFixture fixture;
    // Replaced before environment() runs below, since that call is what passes the bundle to the
    // window.
    fixture.bundle =
        BundleInfo(QVariantMap{{"CFBundleName", "ZerbKorvel Dev"}, {"CFBundleShortVersionString", "1.4.2"}});
    AppState& state = fixture.make();
    SettingsWindow window(state, fixture.environment());
    window.resize(900, 700);
    // All five rows must be reachable from each opened tab. The run log row is in this list
    // although the loop below does not open that tab.
    const QStringList rows = {"sidebarRow_general", "sidebarRow_prompts", "sidebarRow_macros", "sidebarRow_runLog",
                              "sidebarRow_debug"};
    // Space and Return alternate between the rows, so both keys are shown to switch tabs.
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
        // A fatal check, because the key press below would otherwise go to whichever control has
        // the focus and the later failures would mislead.
        ASSERT_TRUE(KeyboardWalk::tabTo(window, QString::fromLatin1(row)));
        KeyboardWalk::press(window, key);
        EXPECT_EQ(window.view()->shownTab(), tab);
        QDir().mkpath(QStringLiteral(ZK_RENDER_DIR "/keyboard"));
        window.grab().save(QStringLiteral(ZK_RENDER_DIR "/keyboard/settings_") + QString::fromLatin1(row) +
                           QStringLiteral(".png"));
        // The walk starts after the switch, so its stops belong to the tab now shown. The four
        // checks that follow all judge this one list.
        const QList<KeyboardWalk::Stop> stops = KeyboardWalk::tabThrough(window, 250);
        KeyboardWalk::expectReached(stops, rows, QString::fromLatin1(row));
        KeyboardWalk::expectEveryControlReached(window, stops, QString::fromLatin1(row));
        KeyboardWalk::expectRingsDrawn(stops, QString::fromLatin1(row));
        KeyboardWalk::expectNoInvisibleStops(stops, QString::fromLatin1(row));
    }
}

// Qt's plain push buttons take only Space outside a dialog; in the app's windows Return
// presses them too, but only while the ring shows where the focus is.
TEST(SettingsWindowKeyboard, ReturnPressesAPlainButtonOnlyWhileItShowsTheRing)
{
    const ScopedAppLook look;
    SettingsWindowFixture fixture;
    AppState& state = fixture.make();
    SettingsWindow window(state, fixture.environment());
    window.resize(900, 700);
    // The two cases differ in the window's focus attribute alone: with it Return gives one click,
    // without it none.
    const struct {
        const char* how;
        bool byKeyboard;
        int pressed;
    } cases[] = {{"focused by Tab", true, 1}, {"focused by a click", false, 0}};
    for (const auto& [how, byKeyboard, pressed] : cases) {
        SCOPED_TRACE(how);
        // Both cases arrive by Tab, which also brings back the keyboard focus mark that the second
        // case then takes away.
        ASSERT_TRUE(KeyboardWalk::tabTo(window, QStringLiteral("copyBuildInfoButton")));
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        ASSERT_NE(button, nullptr);
        // An auto-default button is pressed by Return in Qt itself, which would let the first case
        // pass without the app's own handling.
        ASSERT_FALSE(button->autoDefault());
        // Qt sets this window attribute when focus moves by keyboard. Clearing it gives the state
        // a click would leave, while the same button keeps the focus.
        if (!byKeyboard)
            window.setAttribute(Qt::WA_KeyboardFocusChange, false);
        // A new spy for each case, so the click from the first is not counted in the second.
        QSignalSpy clicks(button, &QPushButton::clicked);
        KeyboardWalk::press(window, Qt::Key_Return);
        EXPECT_EQ(clicks.count(), pressed);
    }
}
