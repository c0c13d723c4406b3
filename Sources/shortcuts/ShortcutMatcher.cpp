/*
 * Turns one keyboard input into the next held-key state, the role events it causes and the
 * decision whether to consume it. `reduce` copies the state, applies the input to the held-key
 * sets, then recomputes both activity flags from those sets and reports how they differ from the
 * flags stored before. The flags are thus the memory of what was last reported, while the held
 * keys and the configuration decide what is active.
 */
#include "shortcuts/ShortcutMatcher.h"

#include <algorithm>

namespace {

// Requires the binding's logical modifiers to be held, with extra ones tolerated at this step; a
// binding that names exact key codes must also pass the side-exact match, where the permitted
// families come in.
bool modifiersAreActive(const ShortcutBinding& binding, const ShortcutInputState& state,
                        ShortcutModifiers permitted)
{
    if (!state.currentModifiers().contains(binding.modifiers))
        return false;
    if (binding.exactModifierKeyCodes
        && !ShortcutBinding::exactModifierKeyCodesMatch(state.pressedModifierKeyCodes, binding.exactModifierKeyCodes,
                                                        permitted))
        return false;
    return true;
}

// Tells whether some held modifier key belongs to the binding, even if the binding as a whole is
// not active: with Ctrl and Shift required, Ctrl alone is enough.
bool referencesPressedModifiers(const ShortcutBinding& binding, const ShortcutInputState& state,
                                ShortcutModifiers permitted)
{
    const VirtualKeyCodeSet& held = state.pressedModifierKeyCodes;
    auto shares = [&held](const VirtualKeyCodeSet& codes) {
        return std::any_of(codes.begin(), codes.end(), [&held](VirtualKeyCode c) { return held.count(c) > 0; });
    };
    if (binding.exactModifierKeyCodes) {
        if (shares(*binding.exactModifierKeyCodes))
            return true;
        if (!permitted.isEmpty() && shares(ShortcutBinding::matchingModifierKeyCodes(permitted)))
            return true;
    } else if (!state.currentModifiers().isDisjoint(binding.modifiers)) {
        return true;
    }
    return binding.kind == ShortcutBindingKind::modifierKey && held.count(binding.keyCode) > 0;
}

// Whether a modifier key change touches a binding.
bool modifierEventAffects(VirtualKeyCode keyCode, const ShortcutBinding& binding)
{
    if (keyCode == binding.keyCode)
        return true;
    const auto logical = ShortcutBinding::logicalModifier(keyCode);
    if (!logical)
        return false;
    // An exact set can be broken by an extra modifier key as well as by a missing one, so a change
    // of whichever modifier matters.
    if (binding.exactModifierKeyCodes)
        return true;
    return binding.modifiers.contains(*logical);
}

QList<const ShortcutBinding*> relevantModifierBindings(VirtualKeyCode keyCode, const ShortcutConfiguration& c)
{
    QList<const ShortcutBinding*> out;
    for (const ShortcutBinding* b : {&c.hold, &c.toggle}) {
        if (!b->isDisabled() && modifierEventAffects(keyCode, *b))
            out << b;
    }
    return out;
}

QList<const ShortcutBinding*> relevantKeyBindings(VirtualKeyCode keyCode, const ShortcutConfiguration& c)
{
    QList<const ShortcutBinding*> out;
    for (const ShortcutBinding* b : {&c.hold, &c.toggle}) {
        if (b->kind == ShortcutBindingKind::key && b->keyCode == keyCode)
            out << b;
    }
    return out;
}

bool anyActive(const QList<const ShortcutBinding*>& bindings, const ShortcutInputState& state,
               const ShortcutConfiguration& c)
{
    return std::any_of(bindings.begin(), bindings.end(),
                       [&](const ShortcutBinding* b) { return ShortcutMatcher::bindingIsActive(*b, state, c); });
}

// Orders the changes of one input: activations come first, the more specific binding leading, then
// deactivations, the less specific leading. With scores of 1 for hold and 3 for toggle, starting
// both gives toggleActivated, holdActivated, and ending both gives holdDeactivated,
// toggleDeactivated.
QList<ShortcutEvent> emitChanges(bool previousHold, bool previousToggle, bool currentHold, bool currentToggle,
                                 const ShortcutConfiguration& c)
{
    struct Scored {
        ShortcutEvent event;
        int score;
    };
    QList<Scored> activations, deactivations;
    const int holdScore = c.hold.specificityScore();
    const int toggleScore = c.toggle.specificityScore();
    if (!previousHold && currentHold)
        activations.append({ShortcutEvent::holdActivated, holdScore});
    if (!previousToggle && currentToggle)
        activations.append({ShortcutEvent::toggleActivated, toggleScore});
    if (previousHold && !currentHold)
        deactivations.append({ShortcutEvent::holdDeactivated, holdScore});
    if (previousToggle && !currentToggle)
        deactivations.append({ShortcutEvent::toggleDeactivated, toggleScore});
    // Stable sorts keep hold before toggle on equal scores.
    std::stable_sort(activations.begin(), activations.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });
    std::stable_sort(deactivations.begin(), deactivations.end(),
                     [](const Scored& a, const Scored& b) { return a.score < b.score; });
    QList<ShortcutEvent> events;
    for (const Scored& s : activations)
        events << s.event;
    for (const Scored& s : deactivations)
        events << s.event;
    return events;
}

// Expects the held-key sets to be updated already. The old flags are saved first because they are
// overwritten here and are the baseline for the events; if the configuration changed since the
// last call, that difference can show up as events too.
QList<ShortcutEvent> updateActiveBindings(ShortcutInputState& state, const ShortcutConfiguration& c)
{
    const bool previousHold = state.holdIsActive;
    const bool previousToggle = state.toggleIsActive;
    state.holdIsActive = ShortcutMatcher::bindingIsActive(c.hold, state, c);
    state.toggleIsActive = ShortcutMatcher::bindingIsActive(c.toggle, state, c);
    return emitChanges(previousHold, previousToggle, state.holdIsActive, state.toggleIsActive, c);
}

ShortcutConsumeDecision decision(bool consume)
{
    return consume ? ShortcutConsumeDecision::consume : ShortcutConsumeDecision::passthrough;
}

} // namespace

bool ShortcutMatcher::bindingIsActive(const ShortcutBinding& binding, const ShortcutInputState& state,
                                      const ShortcutConfiguration& configuration)
{
    if (binding.isDisabled())
        return false;
    if (!modifiersAreActive(binding, state, configuration.permittedAdditionalExactMatchModifiers))
        return false;
    if (binding.kind == ShortcutBindingKind::key)
        return state.pressedKeyCodes.count(binding.keyCode) > 0;
    return state.pressedModifierKeyCodes.count(binding.keyCode) > 0;
}

ShortcutMatchResult ShortcutMatcher::reduce(const ShortcutInputState& state, const ShortcutInputEvent& event,
                                            const ShortcutConfiguration& c)
{
    ShortcutMatchResult result;
    result.state = state;
    switch (event.type) {
    case ShortcutInputEvent::Type::modifierChanged: {
        const auto relevant = relevantModifierBindings(event.keyCode, c);
        // Taken from the old state, so that the release that ends a shortcut still counts as part
        // of it.
        const bool before = anyActive(relevant, state, c);
        if (event.isDown)
            result.state.pressedModifierKeyCodes.insert(event.keyCode);
        else
            result.state.pressedModifierKeyCodes.erase(event.keyCode);
        const bool after = anyActive(relevant, result.state, c);
        result.emittedEvents = updateActiveBindings(result.state, c);
        // Either side is enough: the press that completes a binding has `before` false and `after`
        // true, the release that ends it the reverse, and both are consumed. An input that leaves
        // the relevant bindings inactive passes through.
        result.consumeDecision = decision(before || after);
        break;
    }
    case ShortcutInputEvent::Type::modifierSnapshot:
        result.state.pressedModifierKeyCodes = event.modifierKeyCodes;
        result.emittedEvents = updateActiveBindings(result.state, c);
        // With no single key to pick relevant bindings by, the decision rests on whether a role
        // changed.
        result.consumeDecision = decision(!result.emittedEvents.isEmpty());
        break;
    case ShortcutInputEvent::Type::keyChanged: {
        const auto relevant = relevantKeyBindings(event.keyCode, c);
        const bool before = anyActive(relevant, state, c);
        // Auto-repeat changes no held key and emits nothing; it is swallowed as long as a binding
        // on this key is active.
        if (event.isRepeat) {
            result.consumeDecision = decision(before);
            break;
        }
        if (event.isDown)
            result.state.pressedKeyCodes.insert(event.keyCode);
        else
            result.state.pressedKeyCodes.erase(event.keyCode);
        const bool after = anyActive(relevant, result.state, c);
        result.emittedEvents = updateActiveBindings(result.state, c);
        result.consumeDecision = decision(before || after);
        break;
    }
    case ShortcutInputEvent::Type::backendReset:
        // With both sets empty no binding can be active, so this yields deactivations only, for
        // the roles that were on.
        result.state.pressedKeyCodes.clear();
        result.state.pressedModifierKeyCodes.clear();
        result.emittedEvents = updateActiveBindings(result.state, c);
        result.consumeDecision = ShortcutConsumeDecision::passthrough;
        break;
    }
    return result;
}

// Looser than activity, since one leftover key is enough: when a key-plus-modifier shortcut ends
// by releasing the key, this stays true until the modifier is up too.
bool ShortcutInputState::hasPressedShortcutInputs(const ShortcutConfiguration& c) const
{
    for (const ShortcutBinding* b : {&c.hold, &c.toggle}) {
        if (b->kind == ShortcutBindingKind::key && pressedKeyCodes.count(b->keyCode))
            return true;
    }
    for (const ShortcutBinding* b : {&c.hold, &c.toggle}) {
        if (referencesPressedModifiers(*b, *this, c.permittedAdditionalExactMatchModifiers))
            return true;
    }
    return false;
}
