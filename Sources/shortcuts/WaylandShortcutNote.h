#pragma once

#include "shortcuts/ShortcutRole.h"

#include <QString>

// What a Wayland session changes for the shortcuts, said where they are chosen: an X11
// grab sees keys only while an XWayland window has the focus, so the desktop's own
// shortcut settings must run the command that reaches the running copy.
namespace WaylandShortcutNote {

// For the shortcut of one role; `program` is the path of the running program.
QString text(ShortcutRole role, const QString& program);
// For both shortcuts at once (the settings sheet's one note).
QString both(const QString& program);

} // namespace WaylandShortcutNote
