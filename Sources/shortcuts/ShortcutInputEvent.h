#pragma once

#include "platform/VirtualKeyCode.h"

// One input from a keyboard source, as the matcher sees it.
struct ShortcutInputEvent {
    enum class Type {
        modifierChanged,  // keyCode went down or up
        modifierSnapshot, // the complete set of modifier keys held now
        keyChanged,       // an ordinary key went down (maybe as auto-repeat) or up
        backendReset,     // the source lost track of the keyboard
    };

    Type type = Type::backendReset;
    VirtualKeyCode keyCode{};
    bool isDown = false;
    bool isRepeat = false;
    VirtualKeyCodeSet modifierKeyCodes;

    static ShortcutInputEvent modifierChanged(VirtualKeyCode keyCode, bool isDown)
    {
        return {Type::modifierChanged, keyCode, isDown, false, {}};
    }
    static ShortcutInputEvent modifierSnapshot(VirtualKeyCodeSet keys)
    {
        return {Type::modifierSnapshot, {}, false, false, std::move(keys)};
    }
    static ShortcutInputEvent keyChanged(VirtualKeyCode keyCode, bool isDown, bool isRepeat)
    {
        return {Type::keyChanged, keyCode, isDown, isRepeat, {}};
    }
    static ShortcutInputEvent backendReset() { return {}; }

    bool operator==(const ShortcutInputEvent&) const = default;
};

// Whether the keyboard event behind an input is swallowed.
enum class ShortcutConsumeDecision { consume, passthrough };
