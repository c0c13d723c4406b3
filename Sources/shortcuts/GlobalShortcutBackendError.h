#pragma once

#include <QString>

// Failures to start watching the keyboard system-wide, with their user-facing texts.
// shortcutKeyTaken: the keyboard can be watched, but another program holds a key a
// shortcut needs, so that shortcut could not be swallowed.
enum class GlobalShortcutBackendError { eventTapUnavailable, eventTapRunLoopSourceUnavailable, shortcutKeyTaken };

namespace GlobalShortcutBackendErrors {
QString description(GlobalShortcutBackendError error);
}
