#pragma once

#include "platform/VirtualKeyCode.h"

#include <optional>

// The model's key codes of the keys that are placed by position, keyed by their XKB key
// name ("AB04", "RTRN", ...: at most four characters, not terminated when four long).
// Names stay with the physical key whatever the layout, so a layout change moves the
// characters, never the codes.
namespace XkbKeyPositions {
std::optional<VirtualKeyCode> virtualKeyCode(const char* keyName);
} // namespace XkbKeyPositions
