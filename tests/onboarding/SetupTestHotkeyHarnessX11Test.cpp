#include "platform/x11/X11KeyEventSource.h"

#include "onboarding/SetupTestHotkeyHarness.h"
#include "support/AppStateHarness.h"
#include "support/EventLoopWait.h"

#include <gtest/gtest.h>

// X11 headers last: their macros clash with names in the others.
#include "X11ProbeWindow.h"

// A real key press on the display reaches the test harness through the X11 keyboard
// source, while the app's own manager on the same source stands aside.
TEST(SetupTestHotkeyHarnessX11Test, RealPressReachesTheHarness)
{
    if (TestEnvironment::requireX11Display().isEmpty())
        return;
    X11Probe::ProbeWindow probe;
    ASSERT_TRUE(probe.ok());
    AppStateFixture fixture;
    X11KeyEventSource keyboard;
    Platform platform = fixture.platform();
    platform.keyEvents = &keyboard;
    AppState state(platform);
    state.shortcutMonitoring().startHotkeyMonitoring();
    state.shortcutMonitoring().suspendHotkeyMonitoringForSetupTest();
    EXPECT_FALSE(state.shortcutMonitoring().hotkeyManager().isRunning());

    SetupTestHotkeyHarness harness(&keyboard, fixture.scheduler);
    QStringList log;
    harness.setOnAction([&log](DictationShortcutAction action) {
        log << (action.type == DictationShortcutAction::Type::start ? QStringLiteral("start")
                                                                    : QStringLiteral("other"));
    });
    ASSERT_FALSE(harness.start(ShortcutConfiguration{state.shortcutPreferences().holdShortcut(),
                                                     state.shortcutPreferences().toggleShortcut(),
                                                     {}},
                               0.0));

    // Menu is the Fn key: the press is swallowed and starts a test.
    probe.type(XK_Menu, true);
    EXPECT_FALSE(probe.received(XK_Menu, true));
    EXPECT_TRUE(waitFor([&log] { return !log.isEmpty(); }, 3000));
    EXPECT_EQ(log, QStringList{"start"});
    EXPECT_FALSE(state.shortcutSessionController().activeMode());
    probe.type(XK_Menu, false);
    probe.settle();

    harness.stop();
    state.shortcutMonitoring().resumeHotkeyMonitoringAfterSetupTest();
    EXPECT_TRUE(state.shortcutMonitoring().hotkeyManager().isRunning());
    state.shortcutMonitoring().stopHotkeyMonitoring();
}
