/*
 * Gives each ready-made shortcut a raw string for storage and lookup and a separate title for
 * display. fromRawValue() searches allCases() by rawValue(), so a new preset needs an entry in the
 * list and in both switches.
 */
#pragma once

#include <QList>
#include <QString>

#include <optional>

// The ready-made shortcuts, in the order they are offered. Their bindings are
// ShortcutBinding::presetBinding().
enum class ShortcutPreset { fnKey, rightOption, f5 };

namespace ShortcutPresets {
// The first entry is also the default that loadShortcutConfiguration() takes when no preset choice
// is stored.
inline QList<ShortcutPreset> allCases()
{
    return {ShortcutPreset::fnKey, ShortcutPreset::rightOption, ShortcutPreset::f5};
}

// Compared with stored text, so a changed string no longer matches choices saved under the old
// one.
inline QString rawValue(ShortcutPreset preset)
{
    switch (preset) {
    case ShortcutPreset::fnKey:
        return QStringLiteral("fn");
    case ShortcutPreset::rightOption:
        return QStringLiteral("rightOption");
    case ShortcutPreset::f5:
        return QStringLiteral("f5");
    }
    return {};
}

// The match is exact, including case: "f5" is found, "F5" gives none.
inline std::optional<ShortcutPreset> fromRawValue(const QString& raw)
{
    for (ShortcutPreset p : allCases()) {
        if (rawValue(p) == raw)
            return p;
    }
    return std::nullopt;
}

// The identity of a preset is its raw value.
inline QString id(ShortcutPreset preset)
{
    return rawValue(preset);
}

inline QString title(ShortcutPreset preset)
{
    switch (preset) {
    case ShortcutPreset::fnKey:
        return QStringLiteral("Menu");
    case ShortcutPreset::rightOption:
        return QStringLiteral("Right Alt / AltGr");
    case ShortcutPreset::f5:
        return QStringLiteral("F5");
    }
    return {};
}
} // namespace ShortcutPresets
