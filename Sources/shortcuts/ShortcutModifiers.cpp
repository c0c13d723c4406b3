#include "shortcuts/ShortcutModifiers.h"

QStringList ShortcutModifiers::orderedDisplayNames() const
{
    QStringList names;
    if (contains(command()))
        names << QStringLiteral("Cmd ⌘");
    if (contains(control()))
        names << QStringLiteral("Ctrl ⌃");
    if (contains(option()))
        names << QStringLiteral("Option ⌥");
    if (contains(shift()))
        names << QStringLiteral("Shift ⇧");
    if (contains(function()))
        names << QStringLiteral("Fn 🌐");
    return names;
}
