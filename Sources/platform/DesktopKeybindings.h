#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The desktop's own keyboard shortcut settings, where a desktop keeps them where they can be
// read (GNOME's GSettings schemas of the window manager, the shell and the media keys).
class DesktopKeybindings {
public:
    virtual ~DesktopKeybindings() = default;

    // The accelerators stored under a key of a settings schema, in the desktop's notation
    // ("<Super>a", "<Primary><Alt>t", "Super_L"); none when that schema or key is not
    // installed. A key holding one string gives a list of one.
    virtual std::optional<QStringList> accelerators(const QString& schema, const QString& key) const = 0;
};
