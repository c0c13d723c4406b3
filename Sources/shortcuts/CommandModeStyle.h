/*
 * Maps the two edit mode enums to stored strings, to titles for display and, for the modifier, to
 * the shortcut modifier it stands for. Reading a string back walks allCases() and compares
 * rawValue(), so the spelling is written once and both directions agree.
 */
#pragma once

#include "shortcuts/ShortcutModifiers.h"

#include <QList>
#include <QString>

#include <optional>

// How edit mode is triggered: automatically when text is selected, or manually while an
// extra modifier is held. Raw values are matched exactly.
enum class CommandModeStyle { automatic, manual };

namespace CommandModeStyles {
// fromRawValue() searches this list, so a style left out of it could be written but not read back.
inline QList<CommandModeStyle> allCases()
{
    return {CommandModeStyle::automatic, CommandModeStyle::manual};
}
inline QString rawValue(CommandModeStyle style)
{
    return style == CommandModeStyle::automatic ? QStringLiteral("automatic") : QStringLiteral("manual");
}
inline QString id(CommandModeStyle style)
{
    return rawValue(style);
}
// "manual" gives the manual style; "Manual" or an empty string gives none, and the caller has to
// choose what that means.
inline std::optional<CommandModeStyle> fromRawValue(const QString& raw)
{
    for (CommandModeStyle s : allCases()) {
        if (rawValue(s) == raw)
            return s;
    }
    return std::nullopt;
}
inline QString title(CommandModeStyle style)
{
    return style == CommandModeStyle::automatic ? QStringLiteral("Automatic") : QStringLiteral("Manual");
}
} // namespace CommandModeStyles

// The extra modifier of manual edit mode.
enum class CommandModeManualModifier { command, control, option, shift };

namespace CommandModeManualModifiers {
inline QList<CommandModeManualModifier> allCases()
{
    return {CommandModeManualModifier::command, CommandModeManualModifier::control, CommandModeManualModifier::option,
            CommandModeManualModifier::shift};
}
inline QString rawValue(CommandModeManualModifier m)
{
    switch (m) {
    case CommandModeManualModifier::command:
        return QStringLiteral("command");
    case CommandModeManualModifier::control:
        return QStringLiteral("control");
    case CommandModeManualModifier::option:
        return QStringLiteral("option");
    case CommandModeManualModifier::shift:
        return QStringLiteral("shift");
    }
    // Reached only by a value outside the enumerators, since the switch returns for each of them.
    return {};
}
inline QString id(CommandModeManualModifier m)
{
    return rawValue(m);
}
inline std::optional<CommandModeManualModifier> fromRawValue(const QString& raw)
{
    for (CommandModeManualModifier m : allCases()) {
        if (rawValue(m) == raw)
            return m;
    }
    return std::nullopt;
}
// Titles use PC key names, so they differ from the raw values: command is stored as "command" but
// shown as "Super", and option as "Alt". A title can't be passed to fromRawValue().
inline QString title(CommandModeManualModifier m)
{
    switch (m) {
    case CommandModeManualModifier::command:
        return QStringLiteral("Super");
    case CommandModeManualModifier::control:
        return QStringLiteral("Ctrl");
    case CommandModeManualModifier::option:
        return QStringLiteral("Alt");
    case CommandModeManualModifier::shift:
        return QStringLiteral("Shift");
    }
    return {};
}
// Turns the choice into the type that shortcut bindings use for their modifiers, so the two can be
// compared or combined.
inline ShortcutModifiers shortcutModifier(CommandModeManualModifier m)
{
    switch (m) {
    case CommandModeManualModifier::command:
        return ShortcutModifiers::command();
    case CommandModeManualModifier::control:
        return ShortcutModifiers::control();
    case CommandModeManualModifier::option:
        return ShortcutModifiers::option();
    case CommandModeManualModifier::shift:
        return ShortcutModifiers::shift();
    }
    return {};
}
} // namespace CommandModeManualModifiers
