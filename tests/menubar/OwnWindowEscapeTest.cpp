// Under the test X server: an Escape that closes the app's own tray panel is that panel's
// and no dictation cancel; the same Escape in another program's window is the cancel.
#include "app/AppState.h"
#include "menubar/MenuBarView.h"
#include "platform/x11/X11KeyEventSource.h"
#include "support/AppStateFixture.h"
#include "support/EventLoopWait.h"
#include "updates/UpdateManager.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

// Last: Xlib's macros clash with names above.
#include "X11ProbeWindow.h"

TEST(OwnWindowEscape, TheTrayPanelsEscapeIsNoCancelAndAnotherWindowsIs)
{
    ASSERT_FALSE(TestEnvironment::requireX11Display().isEmpty());
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    X11Probe::ProbeWindow probe; // another program's window, with the input focus
    ASSERT_TRUE(probe.ok());
    AppStateFixture fixture;
    X11KeyEventSource keyboard;
    Platform platform = fixture.platform();
    platform.keyEvents = &keyboard;
    AppState state(platform);
    state.shortcutMonitoring().startHotkeyMonitoring();
    ASSERT_FALSE(state.shortcutMonitoring().hotkeyMonitoringErrorMessage());
    // As while a dictation is transcribed: Escape is grabbed, and each one the manager
    // hands on is counted (a role event after it shows that it had its turn).
    HotkeyManager& manager = state.shortcutMonitoring().hotkeyManager();
    int cancels = 0;
    manager.onEscapeKeyPressed = [&cancels] {
        ++cancels;
        return true;
    };
    QList<ShortcutEvent> events;
    manager.onShortcutEvent = [&events](ShortcutEvent e) { events << e; };
    manager.setEscapeKeyCaptureWanted(true);
    const auto pressMenu = [&] {
        // Menu is the hold shortcut's key: its role event comes after any Escape before it.
        const int before = int(events.size());
        probe.type(XK_Menu, true);
        probe.type(XK_Menu, false);
        return waitFor([&] { return events.size() >= before + 2; });
    };

    {
        MenuBarView panel(state, UpdateManager::shared(), fixture.clipboard);
        panel.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        panel.move(40, 40);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        ASSERT_TRUE(waitFor([&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }));
        spinFor(100); // the keyboard grab of the popup is the server's once it is mapped
        probe.type(XK_Escape, true);
        probe.type(XK_Escape, false);
        EXPECT_TRUE(waitFor([&] { return !panel.isVisible(); })) << "the panel did not take its Escape";
        ASSERT_TRUE(pressMenu());
        EXPECT_EQ(cancels, 0) << "closing the panel also cancelled the dictation";
    }

    // In another program's window the same key is the cancel, and that window never sees it.
    ASSERT_TRUE(waitFor([&] { return !QGuiApplication::focusWindow(); }));
    // The panel's destruction is looked at in a queued call: let it run before the key.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    probe.type(XK_Escape, true);
    EXPECT_FALSE(probe.received(XK_Escape, true));
    probe.type(XK_Escape, false);
    ASSERT_TRUE(pressMenu());
    EXPECT_EQ(cancels, 1);
    state.shortcutMonitoring().stopHotkeyMonitoring();
}
