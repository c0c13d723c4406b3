#pragma once

#include "shortcuts/ShortcutRole.h"

#include <QString>

#include <optional>

class AppState;
class DesktopShortcutSource;
class QLabel;

// What a Wayland session changes for the shortcuts, said where they are chosen: an X11
// grab sees keys only while an XWayland window has the focus. Where the desktop binds the
// shortcuts itself (its global shortcuts portal), the note says what it bound; everywhere
// else, and until the desktop has answered, the desktop's own shortcut settings must run
// the command that reaches the running copy.
namespace WaylandShortcutNote {

// For the shortcut of one role; `program` is the path of the running program. With the
// desktop's shortcuts bound, empty for a role the desktop was not asked for (a disabled one).
QString text(ShortcutRole role, const QString& program, const DesktopShortcutSource* desktop = nullptr);
// For both shortcuts at once (the settings sheet's one note).
QString both(const QString& program, const DesktopShortcutSource* desktop = nullptr);

// Keeps `label` saying the note for `role` (both: none) as the desktop's answer changes;
// an empty note hides it. Called once the label has its parent.
void follow(QLabel* label, AppState& state, std::optional<ShortcutRole> role);

} // namespace WaylandShortcutNote
