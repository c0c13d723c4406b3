// Under the test X server: the overlay on screen never takes the keyboard focus from
// another client's window, and a synthetic paste still lands in that window.
#include "../platform/PasteTarget.h"
#include "OverlayTestAccess.h"

#include "overlay/OverlayPanel.h"
#include "overlay/RecordingOverlayManager.h"
#include "platform/VirtualKeyCode.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/XTestKeyboard.h"
#include "support/FakeUserDefaultsStorage.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#undef Status

namespace {

// The overlay must be a real window of the X server, which only Qt's xcb platform makes.
// The test main reads this before it makes the application.
const bool usesXcb = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

Window focusedWindow(Display* display)
{
    Window focus = 0;
    int revert = 0;
    XSync(display, False);
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

} // namespace

TEST(OverlayX11, TheOverlayNeverTakesTheFocusAndThePasteStillLands)
{
    ASSERT_FALSE(TestEnvironment::requireX11Display().isEmpty());
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);

    PasteTarget target;
    ASSERT_TRUE(target.start());
    const Window before = focusedWindow(display);
    ASSERT_NE(before, Window(0));

    FakeDefaults defaults;
    RecordingOverlayManager manager(*defaults.defaults);
    const auto settle = [&] {
        QCoreApplication::sendPostedEvents(&manager, QEvent::MetaCall);
        RecordingOverlayManagerTestAccess::finishSlide(manager);
        OverlayPanel* panel = RecordingOverlayManagerTestAccess::panel(manager);
        return panel && QTest::qWaitForWindowExposed(panel, 3000);
    };

    // Every phase, the clickable ones included, in both looks.
    manager.showInitializing(RecordingTriggerMode::toggle, false);
    ASSERT_TRUE(settle());
    const OverlayPanel* panel = RecordingOverlayManagerTestAccess::panel(manager);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, Window(panel->winId()), &attributes));
    EXPECT_TRUE(attributes.override_redirect) << "no window manager may place or focus it";
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(focusedWindow(display), before);

    for (const bool compact : {true, false}) {
        defaults.defaults->setBool(QStringLiteral("use_compact_overlay"), compact);
        manager.showRecording(RecordingTriggerMode::toggle, true);
        ASSERT_TRUE(settle());
        EXPECT_EQ(focusedWindow(display), before);
        manager.showTranscribing();
        ASSERT_TRUE(settle());
        manager.showFailureIndicator();
        ASSERT_TRUE(settle());
        manager.showUpdateAvailable(QStringLiteral("2.0"));
        ASSERT_TRUE(settle());
        // A focus request the panel made would be sent by now: once Qt's connection has
        // made a round trip, the server has acted on it.
        QCoreApplication::processEvents();
        QGuiApplication::sync();
        EXPECT_EQ(focusedWindow(display), before);
        EXPECT_FALSE(QGuiApplication::focusWindow()) << "no window of ours became active";
    }

    // With the overlay on screen, the paste reaches the window the user was in.
    manager.showTranscribing();
    ASSERT_TRUE(settle());
    X11Clipboard clipboard;
    clipboard.writeText(QStringLiteral("text under the overlay"));
    XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.sendPasteChord(PasteChord::controlV, VirtualKey::v).ok());
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.text() == QStringLiteral("text under the overlay"); }, 5000));
    EXPECT_EQ(focusedWindow(display), before);

    manager.dismiss();
    QCoreApplication::sendPostedEvents(&manager, QEvent::MetaCall);
    RecordingOverlayManagerTestAccess::finishFade(manager);
    EXPECT_EQ(RecordingOverlayManagerTestAccess::panel(manager), nullptr);
    XCloseDisplay(display);
}
