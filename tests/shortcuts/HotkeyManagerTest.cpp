/*
 * Drives a HotkeyManager with a fake key source and checks which keys it keeps from other
 * programs, which shortcut events it publishes and in what order, and what remains after a stop, a
 * failure or destruction. A test sends a press or release into the source, which passes it to the
 * subscribed managers and returns true if the key was swallowed; the manager's callbacks then fill
 * the recorder or a local list. Keys count only after a start that worked, and start returns an
 * optional error, so a false result means success. One test checks the fake itself against X11's
 * grab rules.
 */
#include "shortcuts/HotkeyManager.h"

#include "support/FakeKeyEventSource.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using E = ShortcutEvent;

VirtualKeyCode kc(quint16 raw)
{
    return VirtualKeyCode{raw};
}
// The command key has one code per side, because grabs and taken keys are listed per key, while
// ShortcutModifiers::command() stands for either side.
const VirtualKeyCode fn = kc(63), lcmd = kc(55), rcmd = kc(54), aKey = kc(0), f5 = kc(96), esc = kc(53);

// Keeps events in the order they arrive. The callback captures this, so a recorder must not be
// copied or moved once it is attached.
struct Recorder {
    QList<E> events;
    void attach(HotkeyManager& m)
    {
        m.onShortcutEvent = [this](E e) { events << e; };
    }
};

class HotkeyManagerTest : public ::testing::Test {
protected:
    // The declaration order matters: members die in reverse, so the source outlives the manager
    // that unsubscribes from it. The recorder dies before the manager, which works because
    // destroying a running manager publishes nothing.
    FakeKeyEventSource source;
    HotkeyManager manager{&source};
    Recorder recorder;
    void SetUp() override { recorder.attach(manager); }
};

} // namespace

TEST_F(HotkeyManagerTest, HoldShortcutIsSwallowedOtherKeysPass)
{
    // The empty braces are the default configuration: hold on fn alone, toggle on command with fn.
    ASSERT_FALSE(manager.start({}));
    EXPECT_FALSE(source.press(aKey));
    EXPECT_FALSE(source.release(aKey));
    EXPECT_TRUE(source.press(fn));
    EXPECT_EQ(recorder.events, QList<E>{E::holdActivated});
    EXPECT_TRUE(manager.hasPressedShortcutInputs());
    EXPECT_TRUE(source.release(fn));
    EXPECT_EQ(recorder.events, (QList<E>{E::holdActivated, E::holdDeactivated}));
    EXPECT_FALSE(manager.hasPressedShortcutInputs());
}

TEST_F(HotkeyManagerTest, TwoEventsArePublishedInOrderWithTheNewStateStored)
{
    ASSERT_FALSE(manager.start({}));
    // A modifier of the toggle is let through when pressed, since it completes no shortcut by
    // itself.
    EXPECT_FALSE(source.press(lcmd));
    QList<ShortcutModifiers> seen;
    // Replaces the fixture's callback to read the manager's state from inside the call. Were the
    // state stored after publishing, the first entry in seen would hold command alone instead of
    // command and fn.
    manager.onShortcutEvent = [&](E e) {
        recorder.events << e;
        seen << manager.currentPressedModifiers();
    };
    EXPECT_TRUE(source.press(fn));
    // One fn press completes both shortcuts: hold ignores the extra command key, and the toggle's
    // event comes first.
    EXPECT_EQ(recorder.events, (QList<E>{E::toggleActivated, E::holdActivated}));
    const ShortcutModifiers both{ShortcutModifiers::command(), ShortcutModifiers::function()};
    EXPECT_EQ(seen, (QList<ShortcutModifiers>{both, both}));
}

TEST_F(HotkeyManagerTest, StopPublishesOneDeactivationAndStoppingAgainNothing)
{
    ASSERT_FALSE(manager.start({}));
    source.press(fn);
    // fn is still down here, so stop itself has to end the hold; no release will do it.
    manager.stop();
    EXPECT_EQ(recorder.events, (QList<E>{E::holdActivated, E::holdDeactivated}));
    manager.stop();
    EXPECT_EQ(recorder.events.size(), 2);
    // With no subscriber left, the release passes and cannot publish a second deactivation.
    EXPECT_FALSE(source.release(fn));
    EXPECT_EQ(recorder.events.size(), 2);
    EXPECT_EQ(source.subscriberCount(), 0);
}

TEST_F(HotkeyManagerTest, RestartReleasesTheActiveShortcutFirst)
{
    ASSERT_FALSE(manager.start({}));
    source.press(lcmd);
    source.press(fn);
    // Drops the two activations so that the list below shows the restart's events alone.
    recorder.events.clear();
    const ShortcutConfiguration f5Only{
        ShortcutBinding::presetBinding(ShortcutPreset::f5), ShortcutBinding::disabled(), {}};
    ASSERT_FALSE(manager.start(f5Only));
    // The deactivations run in the reverse order of the activations: hold first, then toggle.
    EXPECT_EQ(recorder.events, (QList<E>{E::holdDeactivated, E::toggleDeactivated}));
    EXPECT_EQ(manager.configuration(), f5Only);
    // Left command and fn were never released in the source, yet F5 still activates: the preset
    // names no modifiers and tolerates those held.
    EXPECT_TRUE(source.press(f5));
    EXPECT_EQ(recorder.events.last(), E::holdActivated);
}

TEST_F(HotkeyManagerTest, DestroyingARunningManagerPublishesNothing)
{
    auto other = std::make_unique<HotkeyManager>(&source);
    QList<E> events;
    other->onShortcutEvent = [&](E e) { events << e; };
    ASSERT_FALSE(other->start({}));
    source.press(fn);
    ASSERT_EQ(events.size(), 1);
    // The hold stays without its deactivation. An owner that needs the closing event has to call
    // stop before destroying the manager.
    other.reset();
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(source.subscriberCount(), 0);
}

TEST_F(HotkeyManagerTest, FailedStartLeavesNothingRunning)
{
    source.failSubscribe = true;
    EXPECT_EQ(manager.start({}), GlobalShortcutBackendError::eventTapUnavailable);
    EXPECT_FALSE(manager.isRunning());
    source.failSubscribe = false;
    // Subscribing would work again by now, but the manager does not retry on its own: the press
    // passes and leaves no trace in its state.
    EXPECT_FALSE(source.press(fn));
    EXPECT_TRUE(recorder.events.isEmpty());
    EXPECT_TRUE(manager.currentPressedModifiers().isEmpty());
    EXPECT_FALSE(manager.hasPressedShortcutInputs());
}

TEST_F(HotkeyManagerTest, TakenPrimaryKeyFailsTakenSecondaryModifierDoesNot)
{
    // The command keys only modify the toggle, so losing both of them does not stop the start. fn
    // triggers both shortcuts, so losing it does.
    source.takenKeys = {lcmd, rcmd};
    EXPECT_FALSE(manager.start({}));
    EXPECT_TRUE(manager.isRunning());
    source.takenKeys = {fn};
    // This start runs on a manager that is already running. Its failure also ends the earlier
    // subscription, so the old configuration does not come back.
    EXPECT_EQ(manager.start({}), GlobalShortcutBackendError::shortcutKeyTaken);
    EXPECT_FALSE(manager.isRunning());
    EXPECT_EQ(source.subscriberCount(), 0);
    // A key held by another program is no missing permission.
    EXPECT_FALSE(GlobalShortcutBackendErrors::description(GlobalShortcutBackendError::shortcutKeyTaken)
                     .contains(QStringLiteral("permission")));
    source.takenKeys.clear();
    source.failSubscribe = true;
    EXPECT_EQ(manager.start({}), GlobalShortcutBackendError::eventTapUnavailable);
}

TEST_F(HotkeyManagerTest, GrabsCoverThePrimaryKeysAndEscapeOnlyWhenWanted)
{
    using G = KeyEventSource::KeyGrab;
    // The four grabs are fn bare for hold, fn with command for the toggle, and the two command
    // keys by themselves. The last field is true for the fn grabs and false for the others.
    const auto grabs = HotkeyManager::keyGrabs({}, false);
    EXPECT_TRUE(grabs.contains(G{fn, 0, true}));
    EXPECT_TRUE(grabs.contains(G{fn, KeyEventSource::commandModifier, true}));
    EXPECT_TRUE(grabs.contains(G{lcmd, 0, false}));
    EXPECT_TRUE(grabs.contains(G{rcmd, 0, false}));
    EXPECT_EQ(grabs.size(), 4);
    EXPECT_TRUE(HotkeyManager::keyGrabs(ShortcutConfiguration::disabled(), false).isEmpty());
    // Escape is grabbed on request even when no shortcut is set.
    EXPECT_EQ(HotkeyManager::keyGrabs(ShortcutConfiguration::disabled(), true), (QList<G>{G{esc, 0, false}}));

    ASSERT_FALSE(manager.start({}));
    EXPECT_FALSE(source.grabbedKeys().contains(esc));
    // The wish takes effect on a running manager at once, without another start.
    manager.setEscapeKeyCaptureWanted(true);
    EXPECT_TRUE(source.grabbedKeys().contains(esc));
    manager.setEscapeKeyCaptureWanted(false);
    EXPECT_FALSE(source.grabbedKeys().contains(esc));
}

TEST_F(HotkeyManagerTest, EscapeGoesToItsOwnCallback)
{
    ASSERT_FALSE(manager.start({}));
    EXPECT_FALSE(source.press(esc)); // no callback: passes
    source.release(esc);
    int asked = 0;
    bool answer = true;
    // Captures by reference, so changing answer further down changes what the manager is told on
    // the next press.
    manager.onEscapeKeyPressed = [&] {
        ++asked;
        return answer;
    };
    // Not grabbed: the owner is asked, but the key cannot be kept.
    EXPECT_FALSE(source.press(esc));
    EXPECT_FALSE(source.release(esc));
    EXPECT_EQ(asked, 1);
    asked = 0;
    manager.setEscapeKeyCaptureWanted(true);
    EXPECT_TRUE(source.press(esc));
    // Its repeats are not offered, and stay with the keyboard it holds.
    EXPECT_TRUE(source.repeat(esc));
    EXPECT_EQ(asked, 1);
    answer = false;
    // The release makes the next press a fresh one; without it the key would still be down from
    // the press before.
    source.release(esc);
    // The grab is in place, but the owner's false lets the key through: both the grab and a true
    // answer are needed to keep it.
    EXPECT_FALSE(source.press(esc));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(recorder.events.isEmpty());
}

// While a window of the app's own has the keyboard, Escape is that window's: it passes
// and the owner is not asked, however much its capture is wanted.
TEST_F(HotkeyManagerTest, EscapeInTheAppsOwnWindowIsNeitherTakenNorReported)
{
    ASSERT_FALSE(manager.start({}));
    int asked = 0;
    manager.onEscapeKeyPressed = [&] {
        ++asked;
        return true;
    };
    manager.setEscapeKeyCaptureWanted(true);
    // Overrides the capture wish without clearing it: once the flag is false again, Escape is
    // taken without a second setEscapeKeyCaptureWanted call.
    manager.setOwnWindowHasKeyboard(true);
    EXPECT_FALSE(source.press(esc));
    source.release(esc);
    EXPECT_EQ(asked, 0);
    manager.setOwnWindowHasKeyboard(false);
    EXPECT_TRUE(source.press(esc));
    source.release(esc);
    EXPECT_EQ(asked, 1);
}

TEST_F(HotkeyManagerTest, TwoManagersShareOneSource)
{
    HotkeyManager second(&source);
    QList<E> secondEvents;
    second.onShortcutEvent = [&](E e) { secondEvents << e; };
    ASSERT_FALSE(manager.start({}));
    ASSERT_FALSE(second.start({ShortcutBinding::presetBinding(ShortcutPreset::f5), ShortcutBinding::disabled(), {}}));
    EXPECT_EQ(source.subscriberCount(), 2);
    EXPECT_TRUE(source.press(fn));
    // F5 goes down while fn is still held, and each manager reacts to its own key alone.
    EXPECT_TRUE(source.press(f5));
    EXPECT_EQ(recorder.events, QList<E>{E::holdActivated});
    EXPECT_EQ(secondEvents, QList<E>{E::holdActivated});

    second.stop();
    EXPECT_EQ(secondEvents, (QList<E>{E::holdActivated, E::holdDeactivated}));
    // The first manager is undisturbed by the second one's stop.
    EXPECT_EQ(recorder.events, QList<E>{E::holdActivated});
    EXPECT_TRUE(manager.hasPressedShortcutInputs());
    EXPECT_TRUE(source.release(fn));
    EXPECT_EQ(recorder.events, (QList<E>{E::holdActivated, E::holdDeactivated}));
}

TEST_F(HotkeyManagerTest, FnHeldBeforeStartCountsWithLaterKeys)
{
    // No exact codes are given, so fn is required through the modifier family only.
    const ShortcutBinding fnF5(f5, QStringLiteral("F5"), ShortcutModifiers::function(), ShortcutBindingKind::key,
                               std::nullopt, std::nullopt);
    // No one is subscribed yet, so the manager never receives this press. It has to learn from the
    // source that fn is down, or F5 alone would not match.
    source.press(fn);
    ASSERT_FALSE(manager.start({fnF5, ShortcutBinding::disabled(), {}}));
    EXPECT_TRUE(source.press(f5));
    EXPECT_EQ(recorder.events, QList<E>{E::holdActivated});
}

TEST_F(HotkeyManagerTest, LostKeyboardEndsActiveRoles)
{
    ASSERT_FALSE(manager.start({}));
    source.press(fn);
    // No release for fn reaches the manager, so the reset must end the hold. The subscription
    // survives it.
    source.loseKeyboard();
    EXPECT_EQ(recorder.events, (QList<E>{E::holdActivated, E::holdDeactivated}));
    EXPECT_TRUE(manager.isRunning());
}

// The fake keeps X11's rules, so the tests above meet the constraints of the real desktop.
TEST(FakeKeyEventSourceTest, KeepsOnlyWhatX11CanKeep)
{
    struct Step {
        enum { press, release } action;
        VirtualKeyCode key;
        // The expected return value of the fake's press or release.
        bool kept;
    };
    struct Case {
        const char* name;
        QList<KeyEventSource::KeyGrab> grabs;
        QSet<VirtualKeyCode> taken;
        QList<Step> steps;
    };
    // The third case in steps: F5's press is kept, so the ungrabbed A is kept as well until F5 is
    // released, and the next A passes.
    const QList<Case> cases = {
        {"an ungrabbed key passes whatever the answer", {}, {}, {{Step::press, f5, false}, {Step::release, f5, false}}},
        {"a key another program took passes", {{f5, 0, false}}, {f5}, {{Step::press, f5, false}}},
        {"a kept press holds the keyboard until its release",
         {{f5, 0, true}},
         {},
         {{Step::press, f5, true},
          {Step::press, aKey, true},
          {Step::release, aKey, true},
          {Step::release, f5, true},
          {Step::press, aKey, false},
          {Step::release, aKey, false}}},
        {"a passed modifier keeps its release",
         {{f5, 0, true}},
         {},
         {{Step::press, lcmd, false},
          {Step::press, f5, true},
          {Step::release, lcmd, false},
          {Step::release, f5, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers true to every input, so a false result comes from the fake's grab rules and not
        // from the subscriber. It is declared before the source, which holds a pointer to it.
        struct AskAll : KeyEventSource::Subscriber {
            bool handleKeyInput(const KeyEventSource::KeyInput&) override { return true; }
            void handleKeyboardReset() override {}
        } subscriber;
        // A fresh source per case, so no held key or grab carries over to the next.
        FakeKeyEventSource source;
        source.takenKeys = c.taken;
        ASSERT_TRUE(source.subscribe(&subscriber, c.grabs).ok());
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(index++);
            const bool kept = step.action == Step::press ? source.press(step.key) : source.release(step.key);
            EXPECT_EQ(kept, step.kept);
        }
    }
}

// A shortcut on Escape gets Escape's presses as any shortcut gets its key's: swallowed and
// never offered as the cancel key. An Escape the shortcuts leave alone still is.
TEST_F(HotkeyManagerTest, AnEscapeShortcutTakesItsPressesAndOtherEscapesStillCancel)
{
    const VirtualKeyCode lshift = kc(56);
    int asked = 0;
    manager.onEscapeKeyPressed = [&] {
        ++asked;
        return true;
    };
    // Set before any start, and it holds through the three starts below.
    manager.setEscapeKeyCaptureWanted(true);

    const ShortcutConfiguration escHold{
        ShortcutBinding(esc, QStringLiteral("Esc"), {}, ShortcutBindingKind::key, std::nullopt, std::nullopt),
        ShortcutBinding::disabled(), {}};
    ASSERT_FALSE(manager.start(escHold));
    EXPECT_TRUE(source.press(esc));
    // The repeat is swallowed but publishes nothing: the list below has one activation and one
    // deactivation.
    EXPECT_TRUE(source.repeat(esc));
    EXPECT_TRUE(source.release(esc));
    EXPECT_EQ(recorder.events, (QList<E>{E::holdActivated, E::holdDeactivated}));
    EXPECT_EQ(asked, 0);

    recorder.events.clear();
    const ShortcutConfiguration shiftEscToggle{
        ShortcutBinding::disabled(),
        ShortcutBinding(esc, QStringLiteral("Esc"), ShortcutModifiers::shift(), ShortcutBindingKind::key,
                        std::nullopt, std::nullopt),
        {}};
    ASSERT_FALSE(manager.start(shiftEscToggle));
    // Escape alone is no press of that shortcut: it is the cancel key.
    EXPECT_TRUE(source.press(esc));
    source.release(esc);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(recorder.events.isEmpty());
    source.press(lshift);
    EXPECT_TRUE(source.press(esc));
    source.release(esc);
    source.release(lshift);
    // Still 1: with shift held the same key belongs to the toggle.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(recorder.events, (QList<E>{E::toggleActivated, E::toggleDeactivated}));

    // Without a shortcut on it, Escape is the cancel key again.
    ASSERT_FALSE(manager.start({}));
    EXPECT_TRUE(source.press(esc));
    source.release(esc);
    EXPECT_EQ(asked, 2);
}
