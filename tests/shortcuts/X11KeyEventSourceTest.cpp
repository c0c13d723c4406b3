/*
 * Types keys through XTest and checks both ends: what a subscriber or HotkeyManager hears from
 * X11KeyEventSource, and whether the key still reaches a focused probe window. The key source
 * answers on the main loop, so nothing is delivered until probe.received() or probe.settle() spins
 * it. received() throws away events that do not match while it looks, and an expected absence
 * costs its full 250 ms. settle() empties the probe's queue, so a leftover event cannot satisfy a
 * later check.
 */
#include "platform/x11/X11KeyEventSource.h"
#include "shortcuts/HotkeyManager.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include "X11ProbeWindow.h"

#include <functional>

namespace {

using X11Probe::openDisplay;
using X11Probe::ProbeWindow;

using E = ShortcutEvent;

// Logs what the source reports and lets a test decide the fate of a grabbed key: true swallows it,
// false lets it through.
class RecordingSubscriber : public KeyEventSource::Subscriber {
public:
    std::function<bool(const KeyEventSource::KeyInput&)> answer = [](const KeyEventSource::KeyInput&) {
        return false;
    };
    QList<KeyEventSource::KeyInput> inputs;
    int resets = 0;
    bool handleKeyInput(const KeyEventSource::KeyInput& input) override
    {
        // Logged before answering, so swallowed keys are in the list too.
        inputs << input;
        return answer(input);
    }
    void handleKeyboardReset() override { ++resets; }
};

class X11KeyEventSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (TestEnvironment::requireX11Display().isEmpty())
            GTEST_SKIP_("unreachable"); // requireX11Display has recorded the failure
        // A fatal failure in SetUp() keeps the test body from running, so no test types on a null
        // display.
        ASSERT_TRUE(probe.ok()) << "cannot open the X display";
    }
    // Built before SetUp() runs, so a failed connection shows only through ok().
    ProbeWindow probe;
    X11KeyEventSource source;
};

// 0 is a real key here (A), so a zero code must not be read as "no key".
const VirtualKeyCode fnCode{63}, escapeCode{53}, f5Code{96}, aCode{0};

} // namespace

TEST_F(X11KeyEventSourceTest, ListensToEveryKeyAndTranslatesCodes)
{
    RecordingSubscriber subscriber;
    // With an empty grab list the subscriber still hears the keys, and they still reach the
    // window.
    ASSERT_TRUE(source.subscribe(&subscriber, {}).ok());
    probe.type(XK_a, true);
    EXPECT_TRUE(probe.received(XK_a, true));
    probe.type(XK_Super_L, true);
    // Released while Super is down, so that this input carries a held modifier.
    probe.type(XK_a, false);
    EXPECT_TRUE(probe.received(XK_a, false));
    probe.type(XK_Super_L, false);
    probe.type(XK_Menu, true);
    probe.type(XK_Menu, false);
    probe.settle();
    // Fatal, because the indexes below need all six: A down, Super down, A up, Super up, Menu
    // down, Menu up.
    ASSERT_EQ(subscriber.inputs.size(), 6);
    EXPECT_EQ(subscriber.inputs[0].keyCode, aCode);
    EXPECT_TRUE(subscriber.inputs[0].isDown);
    EXPECT_EQ(subscriber.inputs[1].keyCode, VirtualKeyCode{55});
    EXPECT_EQ(subscriber.inputs[2].keyCode, aCode);
    EXPECT_FALSE(subscriber.inputs[2].isDown);
    EXPECT_EQ(subscriber.inputs[2].heldModifierKeyCodes, VirtualKeyCodeSet{VirtualKeyCode{55}});
    EXPECT_EQ(subscriber.inputs[4].keyCode, fnCode);
    EXPECT_EQ(source.virtualKeyCodeForNativeKey(probe.keycode(XK_Menu)), fnCode);
    EXPECT_EQ(source.virtualKeyCodeForNativeKey(probe.keycode(XK_F5)), f5Code);
    // The source outlives this local subscriber, so it must let go of it first.
    source.unsubscribe(&subscriber);
}

TEST_F(X11KeyEventSourceTest, GrabbedKeyIsSwallowedOrReplayedAsTheSubscriberAnswers)
{
    RecordingSubscriber subscriber;
    bool swallow = true;
    subscriber.answer = [&](const KeyEventSource::KeyInput& in) { return in.keyCode == f5Code && swallow; };
    ASSERT_TRUE(source.subscribe(&subscriber, {{f5Code, 0, true}}).ok());

    probe.type(XK_F5, true);
    EXPECT_FALSE(probe.received(XK_F5, true));
    probe.type(XK_F5, false);
    // The answer is computed while the loop spins, so the release has to be handled before swallow
    // changes.
    probe.settle();

    swallow = false;
    probe.type(XK_F5, true);
    EXPECT_TRUE(probe.received(XK_F5, true));
    probe.type(XK_F5, false);
    EXPECT_TRUE(probe.received(XK_F5, false));

    // An ungrabbed key always reaches the window, even when the subscriber asks otherwise.
    subscriber.answer = [](const KeyEventSource::KeyInput&) { return true; };
    probe.type(XK_a, true);
    EXPECT_TRUE(probe.received(XK_a, true));
    probe.type(XK_a, false);
    probe.settle();
    source.unsubscribe(&subscriber);

    // Without the subscription the grab is gone.
    probe.type(XK_F5, true);
    EXPECT_TRUE(probe.received(XK_F5, true));
    probe.type(XK_F5, false);
    probe.settle();
}

TEST_F(X11KeyEventSourceTest, KeyTakenByAnotherProgramFailsAMustSucceedGrab)
{
    // A separate connection counts as another X client, and two clients cannot grab the same key
    // and modifiers on one window.
    Display* other = openDisplay();
    ASSERT_NE(other, nullptr);
    const KeyCode f5 = XKeysymToKeycode(other, XK_F5);
    XGrabKey(other, f5, 0, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    // Makes the server process the grab before the source, on its own connection, tries for the
    // same key.
    XSync(other, False);

    RecordingSubscriber subscriber;
    const Status s = source.subscribe(&subscriber, {{f5Code, 0, true}});
    EXPECT_FALSE(s.ok());
    // The same conflict is tolerated when the last field, which marks a grab that must succeed, is
    // false.
    EXPECT_TRUE(source.subscribe(&subscriber, {{f5Code, 0, false}}).ok());
    source.unsubscribe(&subscriber);
    // Closing the connection also releases its grab, leaving F5 free for later tests.
    XCloseDisplay(other);
}

TEST_F(X11KeyEventSourceTest, HoldShortcutThroughTheHotkeyManager)
{
    HotkeyManager manager(&source);
    QList<E> events;
    manager.onShortcutEvent = [&](E e) { events << e; };
    // A result that tests true means failure, so a successful start is the false case.
    ASSERT_FALSE(manager.start({}));

    // Hold: Menu stands for Fn.
    probe.type(XK_Menu, true);
    EXPECT_FALSE(probe.received(XK_Menu, true));
    EXPECT_EQ(events, QList<E>{E::holdActivated});
    probe.type(XK_Menu, false);
    probe.settle();
    EXPECT_EQ(events, (QList<E>{E::holdActivated, E::holdDeactivated}));

    // Toggle: Super (Command) first passes, then Menu completes the toggle and is swallowed.
    events.clear();
    probe.type(XK_Super_L, true);
    EXPECT_TRUE(probe.received(XK_Super_L, true));
    probe.type(XK_Menu, true);
    EXPECT_FALSE(probe.received(XK_Menu, true));
    // Menu alone is the hold key, so completing the toggle starts the hold as well.
    EXPECT_EQ(events, (QList<E>{E::toggleActivated, E::holdActivated}));
    probe.type(XK_Menu, false);
    probe.type(XK_Super_L, false);
    probe.settle();
    // Both releases are handled in one settle(), so this checks the order of the endings, not
    // which release caused which.
    EXPECT_EQ(events, (QList<E>{E::toggleActivated, E::holdActivated, E::holdDeactivated, E::toggleDeactivated}));

    // Keys outside the shortcuts still type.
    probe.type(XK_a, true);
    EXPECT_TRUE(probe.received(XK_a, true));
    probe.type(XK_a, false);
    probe.settle();
}

TEST_F(X11KeyEventSourceTest, EscapeIsTakenOnlyWhenWantedAndAccepted)
{
    HotkeyManager manager(&source);
    int asked = 0;
    bool take = true;
    manager.onEscapeKeyPressed = [&] {
        ++asked;
        return take;
    };
    ASSERT_FALSE(manager.start({}));

    // Not wanted: no grab, Escape reaches the window (the owner is still told).
    probe.type(XK_Escape, true);
    EXPECT_TRUE(probe.received(XK_Escape, true));
    probe.type(XK_Escape, false);
    probe.settle();

    manager.setEscapeKeyCaptureWanted(true);
    // The press above may have been counted already; the counts below start from here.
    asked = 0;
    probe.type(XK_Escape, true);
    EXPECT_FALSE(probe.received(XK_Escape, true));
    EXPECT_EQ(asked, 1);
    probe.type(XK_Escape, false);
    probe.settle();

    take = false;
    probe.type(XK_Escape, true);
    EXPECT_TRUE(probe.received(XK_Escape, true));
    // One question per press: the first press gives 1, its release adds nothing, the second press
    // gives 2.
    EXPECT_EQ(asked, 2);
    probe.type(XK_Escape, false);
    probe.settle();
}

TEST_F(X11KeyEventSourceTest, TwoManagersOnOneSourceAndStopGivesOneReset)
{
    HotkeyManager app(&source);
    HotkeyManager harness(&source);
    QList<E> appEvents, harnessEvents;
    app.onShortcutEvent = [&](E e) { appEvents << e; };
    harness.onShortcutEvent = [&](E e) { harnessEvents << e; };
    ASSERT_FALSE(app.start({}));
    ASSERT_FALSE(harness.start({}));

    probe.type(XK_Menu, true);
    EXPECT_FALSE(probe.received(XK_Menu, true));
    EXPECT_EQ(appEvents, QList<E>{E::holdActivated});
    EXPECT_EQ(harnessEvents, QList<E>{E::holdActivated});

    // Menu is still down, so stop() itself has to end the hold, without waiting for the loop or
    // the release.
    harness.stop();
    EXPECT_EQ(harnessEvents, (QList<E>{E::holdActivated, E::holdDeactivated}));
    harness.stop();
    EXPECT_EQ(harnessEvents.size(), 2);

    probe.type(XK_Menu, false);
    probe.settle();
    EXPECT_EQ(appEvents, (QList<E>{E::holdActivated, E::holdDeactivated}));
    // The real release reaches the app's manager but adds nothing for the stopped one.
    EXPECT_EQ(harnessEvents.size(), 2);

    // The app's manager still swallows its shortcut after the harness left.
    probe.type(XK_Menu, true);
    EXPECT_FALSE(probe.received(XK_Menu, true));
    probe.type(XK_Menu, false);
    probe.settle();
    // Two events from the first press and release, two from the second.
    EXPECT_EQ(appEvents.size(), 4);
}
