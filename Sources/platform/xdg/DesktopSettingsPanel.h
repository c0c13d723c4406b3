#pragma once

#include "platform/Permissions.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The desktop's own settings page for a permission pane. Only the microphone has one
// that matters on X11 (the sound page of GNOME, KDE Plasma and Cinnamon, elsewhere
// PulseAudio's mixer); accessibility and screen
// capture are granted to every X client, so no page changes them.
namespace DesktopSettingsPanel {

// The program and arguments that open the pane on the desktop named by
// $XDG_CURRENT_DESKTOP (colon-separated), given a lookup of programs on the PATH
// (empty: not installed). None when the desktop has no such page.
std::optional<QStringList> command(Permissions::SettingsPane pane, const QString& currentDesktop,
                                   const std::function<QString(const QString&)>& findExecutable);

// Starts that command detached (an argument list, no shell); false when there is none or
// it does not start. Logs either way.
bool open(Permissions::SettingsPane pane);

} // namespace DesktopSettingsPanel
