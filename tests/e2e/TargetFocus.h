#pragma once

#include "e2e/AppUnderTest.h"
#include "platform/PasteTarget.h"
#include "support/EventLoopWait.h"

// The target's window takes the focus once it is shown, which may come after the map:
// gives the focus back until it stays with the target; false when it never does.
inline bool focusPasteTarget(PasteTarget& target)
{
    return waitFor(
        [&] {
            if (target.command("focus", "focused").isEmpty())
                return false;
            spinFor(200);
            return XTestInput::focusedWindow() == target.windowId();
        },
        10000);
}
