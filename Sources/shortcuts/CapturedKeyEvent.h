#pragma once

#include "platform/VirtualKeyCode.h"

#include <QString>

// A key-down as the shortcut recorder sees it: the translated key code, the text the key
// types without modifiers, and whether it is an auto-repeat.
struct CapturedKeyEvent {
    VirtualKeyCode keyCode{};
    QString charactersIgnoringModifiers;
    bool isRepeat = false;
};
