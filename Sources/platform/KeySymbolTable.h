#pragma once

#include "platform/VirtualKeyCode.h"

#include <QtGlobal>

#include <optional>

// Key symbols (the X11 keysym numbers, which Qt's xcb platform also reports as a key
// event's native virtual key) of the keys whose meaning does not depend on their place
// on the keyboard: modifiers, function, editing, navigation and keypad keys. Printable
// keys are placed by position instead, so they are not here.
// The Menu key stands for Fn (63): PC keyboards do not show an Fn key to the system.
// AltGr (ISO_Level3_Shift) is the right Option key.
namespace KeySymbolTable {
std::optional<VirtualKeyCode> virtualKeyCode(quint32 keySymbol);
}
