#pragma once

#include "shortcuts/ShortcutBinding.h"

// What the matcher watches: the two bindings and the modifier families that may be held
// in addition to a side-exact binding without breaking it.
struct ShortcutConfiguration {
    ShortcutBinding hold = ShortcutBinding::defaultHold();
    ShortcutBinding toggle = ShortcutBinding::defaultToggle();
    ShortcutModifiers permittedAdditionalExactMatchModifiers;

    bool operator==(const ShortcutConfiguration&) const = default;

    // Both roles disabled, nothing permitted.
    static ShortcutConfiguration disabled()
    {
        return {ShortcutBinding::disabled(), ShortcutBinding::disabled(), {}};
    }
};
