#pragma once

#include "platform/VirtualKeyCode.h"
#include "shortcuts/ShortcutConfiguration.h"
#include "shortcuts/ShortcutModifiers.h"

// The held-key state the matcher carries between inputs.
struct ShortcutInputState {
    VirtualKeyCodeSet pressedKeyCodes;
    VirtualKeyCodeSet pressedModifierKeyCodes;
    bool holdIsActive = false;
    bool toggleIsActive = false;

    bool operator==(const ShortcutInputState&) const = default;

    ShortcutModifiers currentModifiers() const { return ShortcutBinding::modifiersForKeyCodes(pressedModifierKeyCodes); }
    // Whether any key or modifier key of the hold or toggle binding is still held.
    bool hasPressedShortcutInputs(const ShortcutConfiguration& configuration) const;
};
