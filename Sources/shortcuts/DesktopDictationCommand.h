#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

class AppState;

// What the desktop's own shortcut settings send the running copy
// (`zerbkorvel --dictation start|stop|toggle|cancel`) where no key of a native Wayland
// window reaches an X11 grab: the hold shortcut's press and release, a tap of the toggle
// shortcut, and Escape's cancel.
enum class DesktopDictationCommand { start, stop, toggle, cancel };

namespace DesktopDictationCommands {

inline std::optional<DesktopDictationCommand> parse(QByteArrayView word)
{
    if (word == "start")
        return DesktopDictationCommand::start;
    if (word == "stop")
        return DesktopDictationCommand::stop;
    if (word == "toggle")
        return DesktopDictationCommand::toggle;
    if (word == "cancel")
        return DesktopDictationCommand::cancel;
    return std::nullopt;
}

inline QByteArray name(DesktopDictationCommand command)
{
    switch (command) {
    case DesktopDictationCommand::start:
        return "start";
    case DesktopDictationCommand::stop:
        return "stop";
    case DesktopDictationCommand::toggle:
        return "toggle";
    case DesktopDictationCommand::cancel:
        return "cancel";
    }
    return {};
}

// Hands `command` to the state as the shortcut's own keys would reach it: only while the
// shortcuts are watched (not during a shortcut capture, the first-run live test or before
// setup). False when it was not taken. Main thread.
bool deliver(AppState& state, DesktopDictationCommand command);

} // namespace DesktopDictationCommands
