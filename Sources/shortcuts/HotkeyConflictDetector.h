#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class DesktopKeybindings;

// The shortcuts the desktop or the frontmost application already use, and which of them a
// shortcut collides with. Stateless: the desktop comes from $XDG_CURRENT_DESKTOP (all the
// known desktops where it names none), GNOME's bindings from its settings where given.
class HotkeyConflictDetector {
public:
    HotkeyConflictDetector() = delete;

    struct Conflict {
        QString owner;
        QString description;
        bool operator==(const Conflict&) const = default;
    };

    // Modifier names ("cmd" or "super", "ctrl", "opt" or "alt", "shift") and a key name, any
    // letter case; a modifier pressed alone has an empty key.
    static std::optional<Conflict> conflict(const QStringList& modifiers, const QString& key);
    static std::optional<Conflict> conflict(const QStringList& modifiers, const QString& key,
                                            const QString& currentDesktop, const DesktopKeybindings* settings);
    // A shortcut's display text: words joined by "+" or "-", such as "Ctrl + Alt + T",
    // "Super-Space", or the names the shortcut model shows ("Right Super + ⇥").
    static std::optional<Conflict> conflict(const QString& displayName);
    static std::optional<Conflict> conflict(const QString& displayName, const QString& currentDesktop,
                                            const DesktopKeybindings* settings);
};
