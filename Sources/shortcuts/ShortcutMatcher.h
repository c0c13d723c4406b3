#pragma once

#include "shortcuts/ShortcutConfiguration.h"
#include "shortcuts/ShortcutEvent.h"
#include "shortcuts/ShortcutInputEvent.h"
#include "shortcuts/ShortcutInputState.h"

#include <QList>

struct ShortcutMatchResult {
    ShortcutInputState state;
    QList<ShortcutEvent> emittedEvents;
    ShortcutConsumeDecision consumeDecision = ShortcutConsumeDecision::passthrough;

    bool operator==(const ShortcutMatchResult&) const = default;
};

// A pure reducer from keyboard input to role events of the two dictation shortcuts, with
// the decision whether the input's keyboard event is swallowed. It keeps nothing: the
// caller owns the state and feeds each result's state back in.
class ShortcutMatcher {
public:
    ShortcutMatcher() = delete;

    static ShortcutMatchResult reduce(const ShortcutInputState& state, const ShortcutInputEvent& event,
                                      const ShortcutConfiguration& configuration);

    // Activity of a binding in a state, computed from the held keys alone.
    static bool bindingIsActive(const ShortcutBinding& binding, const ShortcutInputState& state,
                                const ShortcutConfiguration& configuration);
};
