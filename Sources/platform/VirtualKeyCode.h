#pragma once

#include <QtGlobal>

#include <set>

// The one key-code space of the shortcut model and of stored bindings: the virtual key
// codes of the keyboard layout the stored shortcuts were first written for (positional
// codes: 0 is the key labelled A on a US keyboard, 63 is Fn). Native key codes (X11's
// are 8..255 and collide with these numbers) are translated to this space where they
// enter the program and never travel past that point.
enum class VirtualKeyCode : quint16 {};

using VirtualKeyCodeSet = std::set<VirtualKeyCode>;

constexpr quint16 rawKeyCode(VirtualKeyCode code)
{
    return static_cast<quint16>(code);
}

namespace VirtualKey {
constexpr VirtualKeyCode a{0};
constexpr VirtualKeyCode k{40};
constexpr VirtualKeyCode v{9};
constexpr VirtualKeyCode returnKey{36};
constexpr VirtualKeyCode tab{48};
constexpr VirtualKeyCode space{49};
constexpr VirtualKeyCode escape{53};
constexpr VirtualKeyCode rightCommand{54};
constexpr VirtualKeyCode leftCommand{55};
constexpr VirtualKeyCode leftShift{56};
constexpr VirtualKeyCode capsLock{57};
constexpr VirtualKeyCode leftOption{58};
constexpr VirtualKeyCode leftControl{59};
constexpr VirtualKeyCode rightShift{60};
constexpr VirtualKeyCode rightOption{61};
constexpr VirtualKeyCode rightControl{62};
constexpr VirtualKeyCode function{63};
constexpr VirtualKeyCode keypadEnter{76};
constexpr VirtualKeyCode f5{96};
} // namespace VirtualKey
