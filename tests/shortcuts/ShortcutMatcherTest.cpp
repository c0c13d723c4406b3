/*
 * Exercises the matcher as a step function: a state, an input and a configuration go in, and a new
 * state, the events to announce and a consume decision come out. The tests feed each returned
 * state into the next call, so the order of inputs matters. Fixed scripts pin down exact events
 * and decisions, a table asks which held keys concern a configuration, and random sequences check
 * rules that must hold whatever order the inputs arrive in.
 */
#include "shortcuts/ShortcutMatcher.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

using E = ShortcutEvent;
using In = ShortcutInputEvent;
constexpr auto consume = ShortcutConsumeDecision::consume;
constexpr auto pass = ShortcutConsumeDecision::passthrough;

VirtualKeyCode kc(quint16 raw)
{
    return VirtualKeyCode{raw};
}

const VirtualKeyCode fn = kc(63), lcmd = kc(55), rcmd = kc(54), lopt = kc(58), ropt = kc(61), lshift = kc(56),
                     f5 = kc(96), aKey = kc(0);

In mod(VirtualKeyCode c, bool down)
{
    return In::modifierChanged(c, down);
}
In key(VirtualKeyCode c, bool down, bool repeat = false)
{
    return In::keyChanged(c, down, repeat);
}

// The events are compared as an ordered list, so when one input changes both roles their order is
// part of the expectation.
struct Step {
    In input;
    QList<E> events;
    ShortcutConsumeDecision decision;
};

struct Script {
    const char* name;
    ShortcutConfiguration configuration;
    QList<Step> steps;
};

// An empty initializer gives the default bindings, which are fn for the hold and fn with Command
// for the toggle. Both contain fn, so one key can change both roles.
ShortcutConfiguration defaults()
{
    return {};
}

// Disables the toggle so that only hold events can appear. Modifiers in permitted may be down
// besides the binding: with right Command as the hold and Option permitted, left Option leaves the
// hold active, while left Shift deactivates it and letting go of Shift activates it again.
ShortcutConfiguration withHold(ShortcutBinding hold, ShortcutModifiers permitted = {})
{
    return {hold, ShortcutBinding::disabled(), permitted};
}

ShortcutBinding f5WithCommand()
{
    return ShortcutBinding::presetBinding(ShortcutPreset::f5).withAddedModifiers(ShortcutModifiers::command());
}

// The last argument ties the binding to the right key: left Command neither activates it nor
// counts as one of its inputs.
ShortcutBinding rightCommandExact()
{
    return ShortcutBinding(rcmd, QStringLiteral("Right Command"), {}, ShortcutBindingKind::modifierKey, std::nullopt,
                           VirtualKeyCodeSet{rcmd});
}

} // namespace

// The decision depends on the state and not just on the key. Command pressed alone passes, but
// pressed after fn it completes the toggle and is consumed. With F5 and Command as the hold,
// releasing Command first ends the hold and is consumed, so the later release of F5 finds nothing
// active and passes.
TEST(ShortcutMatcherTest, Scripts)
{
    const ShortcutBinding f5Preset = ShortcutBinding::presetBinding(ShortcutPreset::f5);
    // Ties with f5WithCommand, as each has one key and one modifier. On a tie the hold comes first
    // both on the press and on the release.
    const ShortcutBinding f5Ctrl = f5Preset.withAddedModifiers(ShortcutModifiers::control());
    // When bindings differ in how specific they are, that decides the order of events. With
    // Command down, pressing fn announces the toggle (two keys) before the hold (one key), and
    // releasing fn ends them in reverse, hold first.
    const QList<Script> scripts = {
        {"fn then command, release in reverse",
         defaults(),
         {{mod(fn, true), {E::holdActivated}, consume},
          {mod(lcmd, true), {E::toggleActivated}, consume},
          {mod(lcmd, false), {E::toggleDeactivated}, consume},
          {mod(fn, false), {E::holdDeactivated}, consume}}},
        {"command first, then fn announces the more specific toggle first",
         defaults(),
         {{mod(lcmd, true), {}, pass},
          {mod(fn, true), {E::toggleActivated, E::holdActivated}, consume},
          {mod(fn, false), {E::holdDeactivated, E::toggleDeactivated}, consume},
          {mod(lcmd, false), {}, pass}}},
        {"unrelated letter while hold is active passes",
         defaults(),
         {{mod(fn, true), {E::holdActivated}, consume},
          {key(aKey, true), {}, pass},
          {key(aKey, true, true), {}, pass},
          {key(aKey, false), {}, pass},
          {mod(fn, false), {E::holdDeactivated}, consume}}},
        {"reset while hold is active",
         defaults(),
         {{mod(fn, true), {E::holdActivated}, consume}, {In::backendReset(), {E::holdDeactivated}, pass}}},
        {"snapshots",
         defaults(),
         {{mod(fn, true), {E::holdActivated}, consume},
          {In::modifierSnapshot({fn}), {}, pass},
          {In::modifierSnapshot({}), {E::holdDeactivated}, consume}}},
        {"right option preset ignores left option",
         withHold(ShortcutBinding::presetBinding(ShortcutPreset::rightOption)),
         {{mod(ropt, true), {E::holdActivated}, consume},
          {mod(lopt, true), {}, pass},
          {mod(lopt, false), {}, pass},
          {mod(ropt, false), {E::holdDeactivated}, consume}}},
        {"key binding with command, command released first",
         withHold(f5WithCommand()),
         {{mod(lcmd, true), {}, pass},
          {key(f5, true), {E::holdActivated}, consume},
          {key(f5, true, true), {}, consume},
          {mod(lcmd, false), {E::holdDeactivated}, consume},
          {key(f5, false), {}, pass}}},
        {"equal scores keep hold before toggle",
         ShortcutConfiguration{f5Ctrl, f5WithCommand(), {}},
         {{mod(lcmd, true), {}, pass},
          {mod(kc(59), true), {}, pass},
          {key(f5, true), {E::holdActivated, E::toggleActivated}, consume},
          {key(f5, false), {E::holdDeactivated, E::toggleDeactivated}, consume}}},
        {"side-exact right command with option permitted",
         withHold(rightCommandExact(), ShortcutModifiers::option()),
         {{mod(rcmd, true), {E::holdActivated}, consume},
          {mod(lopt, true), {}, consume},
          {mod(lshift, true), {E::holdDeactivated}, consume},
          {mod(lshift, false), {E::holdActivated}, consume},
          {mod(rcmd, false), {E::holdDeactivated}, consume},
          {mod(lopt, false), {}, pass},
          {mod(lcmd, true), {}, pass}}},
        {"repeated down and stray up change nothing",
         defaults(),
         {{mod(fn, true), {E::holdActivated}, consume},
          {mod(fn, true), {}, consume},
          {mod(lopt, false), {}, pass},
          {key(aKey, false), {}, pass}}},
        {"a disabled configuration never consumes",
         ShortcutConfiguration::disabled(),
         {{mod(fn, true), {}, pass}, {key(f5, true), {}, pass}, {In::backendReset(), {}, pass}}},
    };

    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        ShortcutInputState state;
        int index = 0;
        for (const Step& step : script.steps) {
            SCOPED_TRACE(index++);
            const ShortcutMatchResult r = ShortcutMatcher::reduce(state, step.input, script.configuration);
            EXPECT_EQ(r.emittedEvents, step.events);
            EXPECT_EQ(r.consumeDecision, step.decision);
            // Carries held keys and active roles into the next step; without it a release would
            // find nothing to deactivate.
            state = r.state;
        }
    }
}

TEST(ShortcutMatcherTest, StateTracksKeysAndRepeatsChangeNothing)
{
    ShortcutInputState state;
    state = ShortcutMatcher::reduce(state, mod(fn, true), defaults()).state;
    state = ShortcutMatcher::reduce(state, key(aKey, true), defaults()).state;
    EXPECT_EQ(state.pressedKeyCodes, VirtualKeyCodeSet{aKey});
    EXPECT_TRUE(state.holdIsActive);
    const ShortcutMatchResult repeat = ShortcutMatcher::reduce(state, key(aKey, true, true), defaults());
    EXPECT_EQ(repeat.state, state);
    // The reset comes while fn and A are held and the hold is active, and must drop all of that.
    const ShortcutMatchResult reset = ShortcutMatcher::reduce(state, In::backendReset(), defaults());
    EXPECT_EQ(reset.state, ShortcutInputState{});
}

// The question is whether a held key belongs to a binding, not whether the binding is complete.
// Command alone counts for the default toggle, and F5 alone counts for F5 with Command.
TEST(ShortcutMatcherTest, PressedShortcutInputs)
{
    struct Case {
        const char* name;
        ShortcutConfiguration configuration;
        // Filled in the order pressed keys, pressed modifiers, hold active, toggle active.
        ShortcutInputState state;
        bool pressed;
    };
    const Case cases[] = {
        {"nothing held", defaults(), {}, false},
        {"fn held", defaults(), {{}, {fn}, true, false}, true},
        {"command held belongs to the toggle", defaults(), {{}, {lcmd}, false, false}, true},
        {"letter held belongs to nobody", defaults(), {{aKey}, {}, false, false}, false},
        {"shift held belongs to nobody", defaults(), {{}, {lshift}, false, false}, false},
        {"f5 key held", withHold(f5WithCommand()), {{f5}, {}, false, false}, true},
        {"exact binding, other side held", withHold(rightCommandExact()), {{}, {lcmd}, false, false}, false},
        {"exact binding, permitted family held", withHold(rightCommandExact(), ShortcutModifiers::option()),
         {{}, {lopt}, false, false}, true},
        {"disabled never counts", ShortcutConfiguration::disabled(), {{kc(0)}, {fn, lcmd}, false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.state.hasPressedShortcutInputs(c.configuration), c.pressed);
    }
}

// Random input sequences against the matcher's invariants.
TEST(ShortcutMatcherTest, PropertiesOverRandomInput)
{
    // The fixed seed gives the same inputs on each run, so a failure can be repeated.
    QRandomGenerator rng(20240611);
    const QList<VirtualKeyCode> modifierPool = {fn, lcmd, rcmd, lopt, ropt, lshift, kc(59), kc(62), kc(60)};
    const QList<VirtualKeyCode> keyPool = {aKey, f5, kc(40), kc(49), kc(36)};
    // Keys that no binding of any configuration below uses.
    const VirtualKeyCode unusedKey = kc(40);
    const QList<ShortcutConfiguration> configurations = {
        defaults(),
        withHold(f5WithCommand()),
        {rightCommandExact(), ShortcutBinding::presetBinding(ShortcutPreset::f5), ShortcutModifiers::option()},
        {ShortcutBinding::presetBinding(ShortcutPreset::rightOption), f5WithCommand(), {}},
    };

    for (const ShortcutConfiguration& configuration : configurations) {
        for (int run = 0; run < 200; ++run) {
            ShortcutInputState state;
            // A second account of which roles are active, kept from the emitted events alone.
            bool holdActive = false, toggleActive = false;
            for (int i = 0; i < 40; ++i) {
                In input;
                // Of ten draws, on average one is a reset, one a snapshot, four are modifier
                // changes and four key changes. Directions are drawn without regard to what is
                // held, so stray releases and second presses occur too.
                switch (rng.bounded(10)) {
                case 0:
                    input = In::backendReset();
                    break;
                case 1: {
                    VirtualKeyCodeSet snapshot;
                    for (VirtualKeyCode c : modifierPool) {
                        // Each of the nine modifiers is in with a chance of one in three, so a
                        // snapshot can change several at once, which a single modifier change
                        // cannot.
                        if (rng.bounded(3) == 0)
                            snapshot.insert(c);
                    }
                    input = In::modifierSnapshot(snapshot);
                    break;
                }
                case 2:
                case 3:
                case 4:
                case 5:
                    input = mod(modifierPool[rng.bounded(modifierPool.size())], rng.bounded(2) == 0);
                    break;
                default:
                    input = key(keyPool[rng.bounded(keyPool.size())], rng.bounded(2) == 0, rng.bounded(4) == 0);
                    break;
                }
                const ShortcutMatchResult r = ShortcutMatcher::reduce(state, input, configuration);
                ASSERT_LE(r.emittedEvents.size(), 2);
                for (ShortcutEvent e : r.emittedEvents) {
                    // Each role alternates between activation and deactivation.
                    switch (e) {
                    case E::holdActivated:
                        ASSERT_FALSE(holdActive);
                        holdActive = true;
                        break;
                    case E::holdDeactivated:
                        ASSERT_TRUE(holdActive);
                        holdActive = false;
                        break;
                    case E::toggleActivated:
                        ASSERT_FALSE(toggleActive);
                        toggleActive = true;
                        break;
                    case E::toggleDeactivated:
                        ASSERT_TRUE(toggleActive);
                        toggleActive = false;
                        break;
                    }
                }
                // A listener that follows only the events must end up with the same view as the
                // state. A role dropped without an event, say on a snapshot, would show here.
                ASSERT_EQ(r.state.holdIsActive, holdActive);
                ASSERT_EQ(r.state.toggleIsActive, toggleActive);
                if (input.type == In::Type::keyChanged && input.keyCode == unusedKey) {
                    ASSERT_EQ(r.consumeDecision, pass);
                }
                if (input.type == In::Type::keyChanged && input.keyCode == unusedKey && !input.isRepeat) {
                    ASSERT_TRUE(r.emittedEvents.isEmpty());
                }
                // A reset may still emit deactivations for active roles, but it clears the state
                // and is passed on.
                if (input.type == In::Type::backendReset) {
                    ASSERT_EQ(r.state, ShortcutInputState{});
                    ASSERT_EQ(r.consumeDecision, pass);
                }
                state = r.state;
            }
        }
    }
}
