#pragma once

#include "platform/VirtualKeyCode.h"

#include <QString>

#include <functional>
#include <optional>

class QKeyEvent;

// Qt key events in the model's key codes, for the in-window shortcut recorder.
namespace QtKeyTranslation {

// Translates a native key code (QKeyEvent::nativeScanCode()) through the keyboard source.
using NativeKeyTranslator = std::function<std::optional<VirtualKeyCode>(quint32)>;

// The key symbol Qt reports (sides of modifiers, Menu as Fn, function and navigation keys),
// then the native key code through the translator (the key's place on the keyboard), then
// Qt's own key value. None for keys the model has no code for.
std::optional<VirtualKeyCode> virtualKeyCode(const QKeyEvent& event, const NativeKeyTranslator& translator = {});

// The text the key types without modifiers, for naming keys that have no name of their own.
QString charactersIgnoringModifiers(const QKeyEvent& event);

} // namespace QtKeyTranslation
