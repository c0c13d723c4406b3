#pragma once

#include <QString>

class UserDefaults;
class SecretStore;
class LoginItemService;
class Permissions;
class AudioInputDevices;
class KeyEventSource;
class Clipboard;
class SyntheticKeyboard;
class SystemSounds;
class Scheduler;

// The platform services the application is built with. The start-up code fills it with
// the Linux implementations; tests fill it with fakes. The pointers are not owned and
// must outlive whatever they are handed to.
struct Platform {
    UserDefaults* defaults = nullptr;
    SecretStore* secrets = nullptr;
    LoginItemService* loginItems = nullptr;
    Permissions* permissions = nullptr;
    AudioInputDevices* audioInputs = nullptr;
    KeyEventSource* keyEvents = nullptr;
    Clipboard* clipboard = nullptr;
    Clipboard* primarySelection = nullptr; // X11's PRIMARY, which xterm-like terminals paste
    SyntheticKeyboard* keyboard = nullptr;
    SystemSounds* sounds = nullptr;
    Scheduler* scheduler = nullptr;                 // none: Qt's timers (TimerScheduler)
    class SystemAudioStatus* audioStatus = nullptr; // the default output's mute and volume
    // The sound server's record streams; none: no recording starts.
    class AudioCapture* audioCapture = nullptr;
    // The frontmost window, its selection and window images; none: nothing is known.
    class WindowContextReader* windowContext = nullptr;
    // Whether a compositor runs and which window is active, for the overlay; none: no
    // compositor, and the overlay goes to the pointer's screen.
    class OverlayDesktop* overlayDesktop = nullptr;
    // The desktop's keyboard shortcut settings; none: the desktops' default shortcuts.
    class DesktopKeybindings* desktopKeybindings = nullptr;
    // Closed by the session from a shortcut's release until its paste is sent; the prompts
    // the app raises wait for it. None: nothing waits.
    class PromptGate* promptGate = nullptr;
    // Stand-ins for the session steps that reach the desktop or the sound server; none:
    // the steps themselves (the application never sets it).
    struct SessionSeams* sessionSeams = nullptr;
    // The desktop's own delivery of the two shortcuts whatever window has the focus (a
    // Wayland session's global shortcuts portal); none: only the key source's.
    class DesktopShortcutSource* desktopShortcuts = nullptr;
    // In a Wayland session, the program the desktop's own shortcut settings run with
    // "--dictation ..." to reach this copy, since no key of a native Wayland window
    // reaches an X11 grab; empty in an X11 session.
    QString desktopShortcutProgram;
};
