#include "platform/x11/X11KeyEventSource.h"
#include "shortcuts/DictationShortcutEditor.h"
#include "shortcuts/ShortcutCaptureRow.h"
#include "shortcuts/ShortcutRoleSection.h"

#include "support/AppStateHarness.h"
#include "support/TestAudioCapture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A key press as Qt's xcb platform hands it to a window of ours.
void pressInWindow(QWidget* target, int key, quint32 keySymbol)
{
    QKeyEvent override(QEvent::ShortcutOverride, key, {}, 0, keySymbol, 0);
    QApplication::sendEvent(target, &override);
    QKeyEvent press(QEvent::KeyPress, key, {}, 0, keySymbol, 0);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, {}, 0, keySymbol, 0);
    QApplication::sendEvent(target, &release);
}

} // namespace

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

// Escape pressed first in the recorder becomes the candidate and a second Escape saves it:
// that shortcut must then work on the display like any other, its presses swallowed and
// never taken for the cancel key.
TEST(AppStateX11ShortcutsTest, AnEscapeShortcutSavedInTheEditorStartsAHoldOnTheDisplay)
{
    if (TestEnvironment::requireX11Display().isEmpty())
        return;
    X11Probe::ProbeWindow probe;
    ASSERT_TRUE(probe.ok());
    AppStateFixture fixture;
    X11KeyEventSource keyboard;
    Platform platform = fixture.platform();
    platform.keyEvents = &keyboard;
    platform.audioCapture = &testAudioCapture(); // it records from the test microphone
    AppState state(platform);
    g_starts.clear();
    g_previousHandler = qInstallMessageHandler(recordStarts);
    state.shortcutMonitoring().startHotkeyMonitoring();
    ASSERT_FALSE(state.shortcutMonitoring().hotkeyMonitoringErrorMessage());

    // Recorded as in the settings sheet, where monitoring stays on meanwhile.
    {
        DictationShortcutEditor editor(state, false, {});
        editor.show();
        ShortcutCaptureRow* row = editor.section(ShortcutRole::hold)->captureRow();
        row->startCapture();
        pressInWindow(row, Qt::Key_Escape, XK_Escape);
        pressInWindow(row, Qt::Key_Escape, XK_Escape);
        EXPECT_FALSE(row->isRecording());
    }
    ASSERT_EQ(state.shortcutPreferences().holdShortcut().keyCode, VirtualKey::escape);
    ASSERT_EQ(state.shortcutPreferences().holdShortcut().kind, ShortcutBindingKind::key);
    probe.settle();

    // Held: swallowed, and a hold session starts that records.
    probe.type(XK_Escape, true);
    EXPECT_FALSE(probe.received(XK_Escape, true));
    startsReach(1);
    EXPECT_EQ(g_starts, QStringList{"hold"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return state.isRecording(); }, 5000));
    // Its auto-repeat neither cancels nor reaches the window.
    probe.type(XK_Escape, true);
    EXPECT_FALSE(probe.received(XK_Escape, true));
    EXPECT_TRUE(state.isRecording() || state.isTranscribing());
    probe.type(XK_Escape, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !state.shortcutSessionController().activeMode(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !state.isRecording() && !state.isTranscribing(); }, 10000));
    probe.settle();

    // Other keys keep typing into the focused window.
    probe.type(XK_a, true);
    EXPECT_TRUE(probe.arrives(XK_a, true));
    probe.type(XK_a, false);
    probe.settle();

    // A key this keyboard lacks could never be seen: the editor says so and keeps Escape.
    std::optional<VirtualKeyCode> missing;
    for (quint16 code : {105, 107, 113, 106, 64, 79, 80, 90, 10}) {
        bool onKeyboard = false;
        for (quint32 native = 8; native < 256; ++native)
            onKeyboard = onKeyboard || keyboard.virtualKeyCodeForNativeKey(native) == VirtualKeyCode{code};
        if (!onKeyboard) {
            missing = VirtualKeyCode{code};
            break;
        }
    }
    ASSERT_TRUE(missing) << "every candidate key is on the test keyboard";
    const ShortcutBinding absent(*missing, QStringLiteral("F13"), {}, ShortcutBindingKind::key, std::nullopt,
                                 std::nullopt);
    const std::optional<QString> refusal = state.shortcutPreferences().setShortcut(absent, ShortcutRole::hold);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->contains(QStringLiteral("не отследить"))) << refusal->toStdString();
    EXPECT_EQ(state.shortcutPreferences().holdShortcut().keyCode, VirtualKey::escape);
    // A key it has is taken.
    EXPECT_FALSE(state.shortcutPreferences().setShortcut(ShortcutBinding::presetBinding(ShortcutPreset::f5),
                                                         ShortcutRole::hold));

    state.shortcutMonitoring().stopHotkeyMonitoring();
    qInstallMessageHandler(g_previousHandler);
}
