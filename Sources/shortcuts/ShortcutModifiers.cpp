/*
 * Builds the display names by testing one member after another, so bits that name no member add
 * nothing and an empty set gives an empty list.
 */
#include "shortcuts/ShortcutModifiers.h"

QStringList ShortcutModifiers::orderedDisplayNames() const
{
    QStringList names;
    if (contains(command()))
        names << QStringLiteral("Super");
    if (contains(control()))
        names << QStringLiteral("Ctrl");
    if (contains(option()))
        names << QStringLiteral("Alt");
    if (contains(shift()))
        names << QStringLiteral("Shift");
    if (contains(function()))
        names << QStringLiteral("Menu");
    return names;
}
