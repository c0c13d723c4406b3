#include "platform/x11/X11KeyEventSource.h"
#include "shortcuts/HotkeyManager.h"
#include "support/EventLoopWait.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include "platform/PasteTarget.h"
#include "platform/helpers/TerminalTarget.h"

// Last: Xlib's macros clash with names above.
#include "shortcuts/X11ProbeWindow.h"

#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// Reaches into the source for the one thing a test cannot get from outside: a resource of
// its X connection, so that the server can be told to kill that client.
class X11KeyEventSourceTestAccess {
public:
    static unsigned long connectionWindow(const X11KeyEventSource& source) { return source.connectionWindow(); }
    static int connectionsOpened(const X11KeyEventSource& source) { return source.connectionsOpened(); }
};

namespace {

using X11Probe::KeyChange;
using X11Probe::openDisplay;
using X11Probe::press;
using X11Probe::ProbeWindow;
using X11Probe::release;

using E = ShortcutEvent;

// Inputs arrive on the source's thread: the record is guarded.
class RecordingSubscriber : public KeyEventSource::Subscriber {
public:
    using Answer = std::function<bool(const KeyEventSource::KeyInput&)>;
    void setAnswer(Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
    }
    QList<KeyEventSource::KeyInput> inputs() const
    {
        std::lock_guard lock(m_mutex);
        return m_inputs;
    }
    int resets() const { return m_resets; }
    bool handleKeyInput(const KeyEventSource::KeyInput& input) override
    {
        std::lock_guard lock(m_mutex);
        m_inputs << input;
        return m_answer(input);
    }
    void handleKeyboardReset() override { ++m_resets; }

private:
    mutable std::mutex m_mutex;
    Answer m_answer = [](const KeyEventSource::KeyInput&) { return false; };
    QList<KeyEventSource::KeyInput> m_inputs;
    std::atomic<int> m_resets = 0;
};

class X11KeyEventSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (TestEnvironment::requireX11Display().isEmpty())
            GTEST_SKIP_("unreachable"); // requireX11Display has recorded the failure
        ASSERT_TRUE(probe.ok()) << "cannot open the X display";
    }
    ProbeWindow probe;
    X11KeyEventSource source;
};

const VirtualKeyCode fnCode{63}, escapeCode{53}, f5Code{96}, aCode{0};

} // namespace

TEST_F(X11KeyEventSourceTest, ListensToEveryKeyAndTranslatesCodes)
{
    RecordingSubscriber subscriber;
    ASSERT_TRUE(source.subscribe(&subscriber, {}).ok());
    probe.type(XK_a, true);
    EXPECT_TRUE(probe.arrives(XK_a, true));
    probe.type(XK_Super_L, true);
    probe.type(XK_a, false);
    EXPECT_TRUE(probe.arrives(XK_a, false));
    probe.type(XK_Super_L, false);
    probe.type(XK_Menu, true);
    probe.type(XK_Menu, false);
    probe.settle();
    const QList<KeyEventSource::KeyInput> inputs = subscriber.inputs();
    ASSERT_EQ(inputs.size(), 6);
    EXPECT_EQ(inputs[0].keyCode, aCode);
    EXPECT_TRUE(inputs[0].isDown);
    EXPECT_EQ(inputs[1].keyCode, VirtualKeyCode{55});
    EXPECT_EQ(inputs[2].keyCode, aCode);
    EXPECT_FALSE(inputs[2].isDown);
    EXPECT_EQ(inputs[2].heldModifierKeyCodes, VirtualKeyCodeSet{VirtualKeyCode{55}});
    EXPECT_EQ(inputs[4].keyCode, fnCode);
    EXPECT_EQ(source.virtualKeyCodeForNativeKey(probe.keycode(XK_Menu)), fnCode);
    EXPECT_EQ(source.virtualKeyCodeForNativeKey(probe.keycode(XK_F5)), f5Code);
    source.unsubscribe(&subscriber);
}

TEST_F(X11KeyEventSourceTest, GrabbedKeyIsSwallowedOrReplayedAsTheSubscriberAnswers)
{
    RecordingSubscriber subscriber;
    std::atomic<bool> swallow = true;
    subscriber.setAnswer([&](const KeyEventSource::KeyInput& in) { return in.keyCode == f5Code && swallow; });
    ASSERT_TRUE(source.subscribe(&subscriber, {{f5Code, 0, true}}).ok());

    probe.type(XK_F5, true);
    EXPECT_FALSE(probe.received(XK_F5, true));
    probe.type(XK_F5, false);
    probe.settle();

    swallow = false;
    probe.type(XK_F5, true);
    EXPECT_TRUE(probe.arrives(XK_F5, true));
    probe.type(XK_F5, false);
    EXPECT_TRUE(probe.arrives(XK_F5, false));

    // An ungrabbed key always reaches the window, even when the subscriber asks otherwise.
    subscriber.setAnswer([](const KeyEventSource::KeyInput&) { return true; });
    probe.type(XK_a, true);
    EXPECT_TRUE(probe.arrives(XK_a, true));
    probe.type(XK_a, false);
    probe.settle();
    source.unsubscribe(&subscriber);

    // Without the subscription the grab is gone.
    probe.type(XK_F5, true);
    EXPECT_TRUE(probe.arrives(XK_F5, true));
    probe.type(XK_F5, false);
    probe.settle();
}

TEST_F(X11KeyEventSourceTest, KeyTakenByAnotherProgramFailsAMustSucceedGrab)
{
    Display* other = openDisplay();
    ASSERT_NE(other, nullptr);
    const KeyCode f5 = XKeysymToKeycode(other, XK_F5);
    XGrabKey(other, f5, 0, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    RecordingSubscriber subscriber;
    const Status s = source.subscribe(&subscriber, {{f5Code, 0, true}});
    EXPECT_TRUE(KeyEventSource::isKeyTaken(s));
    EXPECT_TRUE(source.subscribe(&subscriber, {{f5Code, 0, false}}).ok());
    source.unsubscribe(&subscriber);
    XCloseDisplay(other);
}

TEST_F(X11KeyEventSourceTest, HoldShortcutThroughTheHotkeyManager)
{
    HotkeyManager manager(&source);
    QList<E> events;
    manager.onShortcutEvent = [&](E e) { events << e; };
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
    EXPECT_TRUE(probe.arrives(XK_Super_L, true));
    probe.type(XK_Menu, true);
    EXPECT_FALSE(probe.received(XK_Menu, true));
    EXPECT_EQ(events, (QList<E>{E::toggleActivated, E::holdActivated}));
    probe.type(XK_Menu, false);
    probe.type(XK_Super_L, false);
    probe.settle();
    EXPECT_EQ(events, (QList<E>{E::toggleActivated, E::holdActivated, E::holdDeactivated, E::toggleDeactivated}));

    // Keys outside the shortcuts still type.
    probe.type(XK_a, true);
    EXPECT_TRUE(probe.arrives(XK_a, true));
    probe.type(XK_a, false);
    probe.settle();
}

TEST_F(X11KeyEventSourceTest, EscapeIsTakenOnlyWhileItsCaptureIsWanted)
{
    HotkeyManager manager(&source);
    int asked = 0;
    manager.onEscapeKeyPressed = [&] {
        ++asked;
        return true;
    };
    ASSERT_FALSE(manager.start({}));

    // Not wanted: no grab, Escape reaches the window (the owner is still told).
    probe.type({press(XK_Escape), release(XK_Escape)});
    EXPECT_EQ(probe.collect(2), (QList<KeyChange>{press(XK_Escape), release(XK_Escape)}));
    EXPECT_TRUE(waitFor([&] { return asked == 1; }));

    manager.setEscapeKeyCaptureWanted(true);
    probe.type({press(XK_Escape), release(XK_Escape), press(XK_a), release(XK_a)});
    EXPECT_EQ(probe.collect(2), (QList<KeyChange>{press(XK_a), release(XK_a)}));
    EXPECT_TRUE(waitFor([&] { return asked == 2; }));
}

// A cancel by Escape drops the Escape grab while that very press is being answered.
TEST_F(X11KeyEventSourceTest, EscapeTakenForACancelNeverReachesTheWindow)
{
    HotkeyManager manager(&source);
    int asked = 0;
    manager.onEscapeKeyPressed = [&] {
        ++asked;
        manager.setEscapeKeyCaptureWanted(false);
        return true;
    };
    ASSERT_FALSE(manager.start({}));
    manager.setEscapeKeyCaptureWanted(true);

    probe.type({press(XK_Escape), release(XK_Escape), press(XK_a), release(XK_a)});
    EXPECT_EQ(probe.collectThrough(release(XK_a)), (QList<KeyChange>{press(XK_a), release(XK_a)}));
    // The owner hears on the main thread, which may come after the window had its keys.
    EXPECT_TRUE(waitFor([&] { return asked >= 1; }));
    EXPECT_EQ(asked, 1);
    // The grab is gone now: the next Escape is the window's.
    probe.type({press(XK_Escape), release(XK_Escape)});
    EXPECT_EQ(probe.collect(2), (QList<KeyChange>{press(XK_Escape), release(XK_Escape)}));
}

// Super goes down (the window sees it), Menu completes the toggle shortcut and is
// swallowed, Super comes up while Menu is still held.
TEST_F(X11KeyEventSourceTest, ModifierPressedBeforeASwallowedKeyKeepsItsRelease)
{
    HotkeyManager manager(&source);
    QList<E> events;
    manager.onShortcutEvent = [&](E e) { events << e; };
    ASSERT_FALSE(manager.start({}));

    probe.type({press(XK_Super_L), press(XK_Menu), release(XK_Super_L), release(XK_Menu)});
    QList<KeyChange> seen = probe.collectThrough(release(XK_Super_L));
    // The swallowed key's release may follow once the keyboard is handed back.
    seen.removeAll(release(XK_Menu));
    EXPECT_EQ(seen, (QList<KeyChange>{press(XK_Super_L), release(XK_Super_L)}));
    EXPECT_TRUE(waitFor([&] { return events.contains(E::toggleActivated); }));

    // Nothing is held for anyone afterwards (the swallowed key's release may come late).
    probe.type({press(XK_a), release(XK_a)});
    QList<KeyChange> after = probe.collectThrough(release(XK_a));
    after.removeAll(release(XK_Menu));
    EXPECT_EQ(after, (QList<KeyChange>{press(XK_a), release(XK_a)}));
}

// The hold shortcut alone keeps the keyboard until it is released: the window sees none
// of it, nor what is typed meanwhile.
TEST_F(X11KeyEventSourceTest, HoldShortcutAloneKeepsItsReleaseToo)
{
    HotkeyManager manager(&source);
    ASSERT_FALSE(manager.start({}));
    probe.type({press(XK_Menu), release(XK_Menu), press(XK_a), release(XK_a)});
    EXPECT_EQ(probe.collectThrough(release(XK_a)), (QList<KeyChange>{press(XK_a), release(XK_a)}));
}

// Keys no binding takes, typed while the hold shortcut is down, reach the focused window
// of another program, and the recording goes on; the shortcut's own press does not reach
// it, and its release there (without a press) opens no menu and types nothing.
TEST_F(X11KeyEventSourceTest, KeysTypedDuringAHoldReachAnotherProgramsWindow)
{
    HotkeyManager manager(&source);
    QList<E> events;
    manager.onShortcutEvent = [&](E e) { events << e; };
    int escapes = 0;
    manager.onEscapeKeyPressed = [&] {
        ++escapes;
        return false; // a hold recording lets Escape pass
    };
    ASSERT_FALSE(manager.start({}));
    const QList<KeyChange> typed = {press(XK_Menu), press(XK_Escape), release(XK_Escape),
                                    press(XK_q),    release(XK_q),    press(XK_Shift_L),
                                    press(XK_a),    release(XK_a),    release(XK_Shift_L)};

    {
        SCOPED_TRACE("a Qt program");
        PasteTarget target;
        ASSERT_TRUE(target.start());
        events.clear();
        probe.type(typed);
        EXPECT_EQ(target.waitFor("key "), "key " + QByteArray::number(Qt::Key_Escape) + " 0");
        EXPECT_EQ(target.waitFor("key "), "key " + QByteArray::number(Qt::Key_Q) + " 0");
        EXPECT_TRUE(target.waitFor("key ").startsWith("key " + QByteArray::number(Qt::Key_Shift) + ' '));
        EXPECT_EQ(target.waitFor("key "),
                  "key " + QByteArray::number(Qt::Key_A) + " " + QByteArray::number(int(Qt::ShiftModifier)));
        EXPECT_TRUE(waitFor([&] { return escapes == 1; }));
        EXPECT_EQ(events, QList<E>{E::holdActivated});
        probe.type(XK_Menu, false);
        EXPECT_TRUE(waitFor([&] { return events.size() == 2; }));
        EXPECT_EQ(events, (QList<E>{E::holdActivated, E::holdDeactivated}));
        EXPECT_FALSE(target.sees("contextmenu", 300));
        EXPECT_EQ(target.text(), QStringLiteral("qA"));
    }
    {
        SCOPED_TRACE("a terminal");
        TerminalTarget terminal(QStringLiteral("xterm"), {QStringLiteral("-fa"), QStringLiteral("Monospace")});
        ASSERT_TRUE(terminal.start());
        events.clear();
        probe.type(typed);
        probe.type(XK_Menu, false);
        // Exactly what was typed during the hold: Menu's press and release add nothing.
        EXPECT_EQ(terminal.waitForInput("\x1bqA"), QByteArray("\x1bqA"));
        EXPECT_EQ(events, (QList<E>{E::holdActivated, E::holdDeactivated}));
    }
    // Nothing stays held: the next Menu press is a new hold.
    events.clear();
    probe.type({press(XK_Menu), release(XK_Menu)});
    probe.settle();
    EXPECT_EQ(events, (QList<E>{E::holdActivated, E::holdDeactivated}));
}

// The grab must hold with NumLock on, also where another program owns some states of the
// key and the source grabs the free states one by one.
TEST_F(X11KeyEventSourceTest, SwallowsWithNumLockOnAndThroughThePerStateFallBack)
{
    for (const bool partlyTaken : {false, true}) {
        SCOPED_TRACE(partlyTaken ? "partly taken" : "free");
        Display* other = openDisplay();
        ASSERT_NE(other, nullptr);
        const KeyCode f5 = XKeysymToKeycode(other, XK_F5);
        if (partlyTaken) {
            XGrabKey(other, f5, ShiftMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
            XSync(other, False);
        }
        RecordingSubscriber subscriber;
        subscriber.setAnswer([](const KeyEventSource::KeyInput& in) { return in.keyCode == f5Code; });
        ASSERT_TRUE(source.subscribe(&subscriber, {{f5Code, 0, true}}).ok());

        for (const bool numLock : {false, true}) {
            SCOPED_TRACE(numLock ? "NumLock on" : "NumLock off");
            if (numLock)
                probe.type({press(XK_Num_Lock), release(XK_Num_Lock)});
            probe.type({press(XK_F5), release(XK_F5), press(XK_a), release(XK_a)});
            QList<KeyChange> seen = probe.collect(numLock ? 4 : 2);
            seen.removeAll(press(XK_Num_Lock));
            seen.removeAll(release(XK_Num_Lock));
            EXPECT_EQ(seen, (QList<KeyChange>{press(XK_a), release(XK_a)}));
            if (numLock) {
                probe.type({press(XK_Num_Lock), release(XK_Num_Lock)});
                probe.settle();
            }
        }
        source.unsubscribe(&subscriber);
        XCloseDisplay(other);
    }
}

// While the main loop is stalled, another program keeps getting its keys, also those the
// shortcuts grab (Super with the default toggle shortcut).
TEST_F(X11KeyEventSourceTest, StalledMainLoopDoesNotStallTyping)
{
    HotkeyManager manager(&source);
    QList<E> events;
    manager.onShortcutEvent = [&](E e) { events << e; };
    ASSERT_FALSE(manager.start({}));

    QList<KeyChange> seen;
    std::atomic<bool> stallOver = false;
    bool allSeenDuringStall = false;
    std::thread typist([&] {
        probe.type({press(XK_Super_L), release(XK_Super_L), press(XK_a), release(XK_a)});
        seen = probe.collect(4, 800, false);
        allSeenDuringStall = !stallOver;
    });
    QThread::msleep(1000); // the stall
    stallOver = true;
    typist.join();
    EXPECT_EQ(seen, (QList<KeyChange>{press(XK_Super_L), release(XK_Super_L), press(XK_a), release(XK_a)}));
    EXPECT_TRUE(allSeenDuringStall);

    // The shortcut still works, and its events reach the main thread once it runs.
    probe.type({press(XK_Menu), release(XK_Menu)});
    EXPECT_TRUE(waitFor([&] { return events.size() >= 2; }));
    EXPECT_TRUE(probe.collect(1, 300).isEmpty());
    EXPECT_EQ(events, (QList<E>{E::holdActivated, E::holdDeactivated}));
}

// A keymap whose key codes differ: the shortcut key moves and must be grabbed anew.
TEST_F(X11KeyEventSourceTest, ShortcutWorksAfterAKeymapChange)
{
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("keymap.xkb"));
    const QString display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("xkbcomp"), {QStringLiteral("-xkb"), display, saved}), 0);
    // The display is shared with the tests that follow: its keymap goes back however this ends.
    struct Restore {
        QString saved, display;
        ~Restore() { QProcess::execute(QStringLiteral("xkbcomp"), {saved, display}); }
    } restore{saved, display};
    const unsigned int oldMenu = probe.keycode(XK_Menu);

    HotkeyManager manager(&source);
    QList<E> events;
    manager.onShortcutEvent = [&](E e) { events << e; };
    ASSERT_FALSE(manager.start({}));

    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-keycodes"), QStringLiteral("xfree86"),
                                                              QStringLiteral("-layout"), QStringLiteral("us")}),
              0);
    ProbeWindow moved;
    ASSERT_TRUE(moved.ok());
    const unsigned int newMenu = moved.keycode(XK_Menu);
    EXPECT_NE(newMenu, oldMenu);
    EXPECT_TRUE(waitFor([&] { return source.virtualKeyCodeForNativeKey(newMenu) == fnCode; }));

    moved.type({press(XK_Menu), release(XK_Menu), press(XK_a), release(XK_a)});
    EXPECT_EQ(moved.collectThrough(release(XK_a)), (QList<KeyChange>{press(XK_a), release(XK_a)}));
    EXPECT_TRUE(waitFor([&] { return events.size() >= 2; }));
    EXPECT_EQ(events, (QList<E>{E::holdActivated, E::holdDeactivated}));

    manager.stop();
}

// The server drops our connection (as xkill does): the hold in progress ends, and the
// shortcut works again once the source has reconnected.
TEST_F(X11KeyEventSourceTest, RecoversAfterTheConnectionIsKilled)
{
    HotkeyManager manager(&source);
    QList<E> events;
    manager.onShortcutEvent = [&](E e) { events << e; };
    ASSERT_FALSE(manager.start({}));
    const unsigned long before = X11KeyEventSourceTestAccess::connectionWindow(source);
    ASSERT_NE(before, 0u);
    const int opened = X11KeyEventSourceTestAccess::connectionsOpened(source);

    probe.type(XK_Menu, true);
    EXPECT_TRUE(waitFor([&] { return events == QList<E>{E::holdActivated}; }));
    Display* other = openDisplay();
    ASSERT_NE(other, nullptr);
    XKillClient(other, before);
    XSync(other, False);
    XCloseDisplay(other);
    EXPECT_TRUE(waitFor([&] { return events == QList<E>{E::holdActivated, E::holdDeactivated}; }));
    probe.type(XK_Menu, false);
    probe.settle();

    EXPECT_TRUE(waitFor([&] {
        return X11KeyEventSourceTestAccess::connectionsOpened(source) == opened + 1 &&
               X11KeyEventSourceTestAccess::connectionWindow(source) != 0;
    }));
    events.clear();
    probe.type({press(XK_Menu), release(XK_Menu), press(XK_a), release(XK_a)});
    EXPECT_EQ(probe.collectThrough(release(XK_a)), (QList<KeyChange>{press(XK_a), release(XK_a)}));
    EXPECT_TRUE(waitFor([&] { return events.size() >= 2; }));
    EXPECT_EQ(events, (QList<E>{E::holdActivated, E::holdDeactivated}));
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

    harness.stop();
    EXPECT_EQ(harnessEvents, (QList<E>{E::holdActivated, E::holdDeactivated}));
    harness.stop();
    EXPECT_EQ(harnessEvents.size(), 2);

    probe.type(XK_Menu, false);
    probe.settle();
    EXPECT_EQ(appEvents, (QList<E>{E::holdActivated, E::holdDeactivated}));
    EXPECT_EQ(harnessEvents.size(), 2);

    // The app's manager still swallows its shortcut after the harness left.
    probe.type(XK_Menu, true);
    EXPECT_FALSE(probe.received(XK_Menu, true));
    probe.type(XK_Menu, false);
    probe.settle();
    EXPECT_EQ(appEvents.size(), 4);
}
