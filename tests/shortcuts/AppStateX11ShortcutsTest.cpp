#include "platform/x11/X11KeyEventSource.h"

#include "support/AppStateHarness.h"

#include <QTest>

#include <gtest/gtest.h>

// X11 headers last: their macros clash with names in the others.
#include "X11ProbeWindow.h"

namespace {

QStringList g_starts;
QtMessageHandler g_previousHandler = nullptr;
// Passes every message on as well, so a failure shows what the session did.
void recordStarts(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("Shortcut start fired for mode ")))
        g_starts << message.mid(30);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// The start is decided on the main thread after the key thread has passed the press on,
// which a busy machine holds up: waits for it (bounded), then the list is judged whole.
void startsReach(qsizetype count)
{
    (void)QTest::qWaitFor([count] { return g_starts.size() >= count; }, 5000);
}

} // namespace

// The whole road on a real display: the stored shortcuts are watched through the X11
// keyboard source, their keys are swallowed, and AppState turns them into start decisions.
TEST(AppStateX11ShortcutsTest, StoredShortcutsDriveTheSessionOnTheDisplay)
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
    g_starts.clear();
    g_previousHandler = qInstallMessageHandler(recordStarts);

    state.shortcutMonitoring().startHotkeyMonitoring();
    ASSERT_FALSE(state.shortcutMonitoring().hotkeyMonitoringErrorMessage());

    // Hold: Menu is the Fn key. The press is swallowed and starts a hold session.
    probe.type(XK_Menu, true);
    EXPECT_FALSE(probe.received(XK_Menu, true));
    startsReach(1);
    EXPECT_EQ(g_starts, QStringList{"hold"});
    probe.type(XK_Menu, false);
    // The release ends the hold, which a busy machine hands to the main loop late. That hold
    // recorded, and no new one starts while its transcription runs, which a busy machine
    // draws out too: the next start waits for the session to end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !state.shortcutSessionController().activeMode(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !state.isRecording() && !state.isTranscribing(); }, 10000));
    probe.settle();

    // Other keys keep typing into the focused window.
    probe.type(XK_a, true);
    EXPECT_TRUE(probe.arrives(XK_a, true));
    probe.type(XK_a, false);
    probe.settle();

    // A custom hold shortcut chosen in the editor takes effect at once.
    ASSERT_FALSE(state.shortcutPreferences().setShortcut(ShortcutBinding::presetBinding(ShortcutPreset::f5),
                                                         ShortcutRole::hold));
    probe.type(XK_F5, true);
    EXPECT_FALSE(probe.received(XK_F5, true));
    startsReach(2);
    EXPECT_EQ(g_starts, (QStringList{"hold", "hold"}));
    probe.type(XK_F5, false);
    probe.settle();
    // The old one is free again.
    probe.type(XK_Menu, true);
    EXPECT_TRUE(probe.arrives(XK_Menu, true));
    probe.type(XK_Menu, false);
    probe.settle();

    state.shortcutMonitoring().stopHotkeyMonitoring();
    qInstallMessageHandler(g_previousHandler);
}
