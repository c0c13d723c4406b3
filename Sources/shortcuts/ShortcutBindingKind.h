/*
 * Names the kinds of shortcut binding and converts each to and from a fixed string.
 */
#pragma once

#include <QString>

#include <optional>

enum class ShortcutBindingKind { disabled, key, modifierKey };

namespace ShortcutBindingKinds {
inline QString rawValue(ShortcutBindingKind kind)
{
    switch (kind) {
    case ShortcutBindingKind::disabled:
        return QStringLiteral("disabled");
    case ShortcutBindingKind::key:
        return QStringLiteral("key");
    case ShortcutBindingKind::modifierKey:
        return QStringLiteral("modifierKey");
    }
    // Reached only by a value outside the enumerators, such as a bad cast; the null string
    // converts back to no kind.
    return {};
}

inline std::optional<ShortcutBindingKind> fromRawValue(const QString& raw)
{
    if (raw == QLatin1String("disabled"))
        return ShortcutBindingKind::disabled;
    if (raw == QLatin1String("key"))
        return ShortcutBindingKind::key;
    if (raw == QLatin1String("modifierKey"))
        return ShortcutBindingKind::modifierKey;
    // Matching is exact and case-sensitive, so "Key" ends here.
    return std::nullopt;
}
} // namespace ShortcutBindingKinds
