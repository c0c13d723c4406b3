/*
 * Converts between sets of modifier keys and flag words with one bit per physical key. mappedFlag
 * is the single table behind both directions, so a new modifier key needs a case there to take
 * part in any of them.
 */
#include "shortcuts/ModifierKeyEventState.h"

#include "shortcuts/ShortcutBinding.h"

std::optional<quint64> ModifierKeyEventState::mappedFlag(VirtualKeyCode keyCode)
{
    switch (rawKeyCode(keyCode)) {
    case 54:
        return rightCommand;
    case 55:
        return leftCommand;
    case 56:
        return leftShift;
    case 58:
        return leftOption;
    case 59:
        return leftControl;
    case 60:
        return rightShift;
    case 61:
        return rightOption;
    case 62:
        return rightControl;
    case 63:
        return functionFlag;
    default:
        return std::nullopt;
    }
}

std::optional<bool> ModifierKeyEventState::isKeyDown(const ModifierFlagsEvent& event)
{
    const auto flag = mappedFlag(event.keyCode);
    if (!flag)
        return std::nullopt;
    // Tests this key's own side bit, so the other key of the pair being held does not count as
    // this one being down.
    return (event.modifierFlags & *flag) != 0;
}

VirtualKeyCodeSet ModifierKeyEventState::pressedModifierKeyCodes(const ModifierFlagsEvent& event,
                                                                 std::optional<bool> trustedFunctionKeyIsDown)
{
    VirtualKeyCodeSet pressed;
    for (VirtualKeyCode code : ShortcutBinding::modifierKeyCodes()) {
        if (code == fnKeyCode && trustedFunctionKeyIsDown) {
            if (*trustedFunctionKeyIsDown)
                pressed.insert(code);
            continue;
        }
        const auto flag = mappedFlag(code);
        if (flag && (event.modifierFlags & *flag))
            pressed.insert(code);
    }
    return pressed;
}

// Codes without a flag are skipped. For {55, 60} the result is 0x0008 | 0x0004 = 0x000C, which
// pressedModifierKeyCodes turns back into {55, 60}.
quint64 ModifierKeyEventState::flags(const VirtualKeyCodeSet& held)
{
    quint64 result = 0;
    for (VirtualKeyCode code : held) {
        if (const auto flag = mappedFlag(code))
            result |= *flag;
    }
    return result;
}
