/*
 * Turns a desktop command into the shortcut events AppState handles, or refuses it while shortcut
 * monitoring is not delivering events.
 */
#include "shortcuts/DesktopDictationCommand.h"

#include "app/AppState.h"

namespace DesktopDictationCommands {

bool deliver(AppState& state, DesktopDictationCommand command)
{
    // Monitoring hands its events on only while it is wanted and its backend runs.
    const HotkeyManager& manager = state.shortcutMonitoring().hotkeyManager();
    if (!manager.isRunning() || !manager.onShortcutEvent)
        return false;
    switch (command) {
    case DesktopDictationCommand::start:
        state.handleShortcutEvent(ShortcutEvent::holdActivated);
        break;
    case DesktopDictationCommand::stop:
        state.handleShortcutEvent(ShortcutEvent::holdDeactivated);
        break;
    // Both halves of a tap are sent, press then release, because one command stands for the whole
    // tap; start and stop are separate commands and send one half each.
    case DesktopDictationCommand::toggle:
        state.handleShortcutEvent(ShortcutEvent::toggleActivated);
        state.handleShortcutEvent(ShortcutEvent::toggleDeactivated);
        break;
    case DesktopDictationCommand::cancel:
        state.handleEscapeKeyPress();
        break;
    }
    return true;
}

} // namespace DesktopDictationCommands
