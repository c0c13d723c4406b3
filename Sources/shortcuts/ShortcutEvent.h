/*
 * Names the activation and deactivation edges of the two shortcut roles and turns each into its
 * own enumerator's spelling as text.
 */
#pragma once

#include <QString>

// The role transitions the matcher emits, in their declared order.
enum class ShortcutEvent { holdActivated, holdDeactivated, toggleActivated, toggleDeactivated };

namespace ShortcutEvents {
inline QString name(ShortcutEvent event)
{
    switch (event) {
    case ShortcutEvent::holdActivated:
        return QStringLiteral("holdActivated");
    case ShortcutEvent::holdDeactivated:
        return QStringLiteral("holdDeactivated");
    case ShortcutEvent::toggleActivated:
        return QStringLiteral("toggleActivated");
    case ShortcutEvent::toggleDeactivated:
        return QStringLiteral("toggleDeactivated");
    }
    // Reached only with a value outside the enumerators; the result is then a null string.
    return {};
}
} // namespace ShortcutEvents
