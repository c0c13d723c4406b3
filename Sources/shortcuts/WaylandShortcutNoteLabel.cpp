// The Wayland note's label, kept up to date with the desktop's answer.
#include "shortcuts/WaylandShortcutNote.h"

#include "app/AppState.h"
#include "shortcuts/ShortcutMonitoring.h"

#include <QLabel>

namespace WaylandShortcutNote {

void follow(QLabel* label, AppState& state, std::optional<ShortcutRole> role)
{
    ShortcutMonitoring& monitoring = state.shortcutMonitoring();
    const auto update = [label, role, program = state.desktopShortcutProgram(), &monitoring] {
        const DesktopShortcutSource* desktop = monitoring.desktopShortcuts();
        const QString note = role ? text(*role, program, desktop) : both(program, desktop);
        label->setText(note);
        // A label without its parent yet would become a window of its own.
        if (label->parentWidget())
            label->setVisible(!note.isEmpty());
    };
    update();
    QObject::connect(&monitoring, &ShortcutMonitoring::desktopShortcutsChanged, label, update);
}

} // namespace WaylandShortcutNote
