#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The shortcuts the desktop or the frontmost application already use, and which of them a
// shortcut collides with. Stateless.
class HotkeyConflictDetector {
public:
    HotkeyConflictDetector() = delete;

    struct Conflict {
        QString owner;
        QString description;
        bool operator==(const Conflict&) const = default;
    };

    // Modifier names ("cmd", "ctrl", "opt", "shift") and a key name, any letter case.
    static std::optional<Conflict> conflict(const QStringList& modifiers, const QString& key);
    // A shortcut's display text: words or glyphs joined by "+" or "-", such as "Cmd + Space",
    // "⌘-Space", or the names the shortcut model shows ("Cmd ⌘ + Space", "Right Cmd ⌘ + ⇥").
    static std::optional<Conflict> conflict(const QString& displayName);
};
