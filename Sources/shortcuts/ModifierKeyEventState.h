#pragma once

#include "platform/VirtualKeyCode.h"

#include <QtGlobal>

#include <optional>

// One keyboard event as the modifier-state rules read it: the key that changed and the
// event's modifier flags. The side bits tell left and right keys apart; the side-free
// bits (command, control, option, shift) are never consulted for sides.
struct ModifierFlagsEvent {
    VirtualKeyCode keyCode{};
    quint64 modifierFlags = 0;
};

// Which modifier keys, left and right apart, a key event holds down. Stateless.
class ModifierKeyEventState {
public:
    ModifierKeyEventState() = delete;

    static constexpr VirtualKeyCode fnKeyCode{63};

    static constexpr quint64 leftControl = 0x0001;
    static constexpr quint64 leftShift = 0x0002;
    static constexpr quint64 rightShift = 0x0004;
    static constexpr quint64 leftCommand = 0x0008;
    static constexpr quint64 rightCommand = 0x0010;
    static constexpr quint64 leftOption = 0x0020;
    static constexpr quint64 rightOption = 0x0040;
    static constexpr quint64 rightControl = 0x2000;
    static constexpr quint64 functionFlag = 0x800000;

    // The flag a modifier key sets; none for every other key, Caps Lock included.
    static std::optional<quint64> mappedFlag(VirtualKeyCode keyCode);
    // For a modifier key's own change event: whether it is now down. None for other keys.
    static std::optional<bool> isKeyDown(const ModifierFlagsEvent& event);
    // The modifier keys down according to the event; a trusted Fn state overrides the
    // event's function flag.
    static VirtualKeyCodeSet pressedModifierKeyCodes(const ModifierFlagsEvent& event,
                                                     std::optional<bool> trustedFunctionKeyIsDown);
    // The flags that describe a set of held modifier keys (the inverse of the above).
    static quint64 flags(const VirtualKeyCodeSet& heldModifierKeyCodes);
};
