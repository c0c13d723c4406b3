#pragma once

#include <QString>

// Failures to start watching the keyboard system-wide, with their user-facing texts.
enum class GlobalShortcutBackendError { eventTapUnavailable, eventTapRunLoopSourceUnavailable };

namespace GlobalShortcutBackendErrors {
QString description(GlobalShortcutBackendError error);
}
