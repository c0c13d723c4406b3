#pragma once

#include "platform/KeyEventSource.h"
#include "shortcuts/GlobalShortcutBackendError.h"
#include "shortcuts/ShortcutInputEvent.h"

#include <atomic>
#include <functional>
#include <optional>

// Turns the desktop's key changes from the process-wide KeyEventSource into shortcut
// input events for one callback, and asks the source to swallow a key when the callback
// answers consume. Escape key-downs go to a callback of their own. Decides nothing about
// shortcuts itself: a HotkeyManager owns one backend and answers with the matcher.
// start(), stop() and setGrabs() run on the main thread; the callbacks run wherever the
// source delivers its inputs (its own thread for the X11 source) and are set only while
// the backend is stopped.
class GlobalShortcutBackend final : private KeyEventSource::Subscriber {
public:
    explicit GlobalShortcutBackend(KeyEventSource* source);
    ~GlobalShortcutBackend() override;
    GlobalShortcutBackend(const GlobalShortcutBackend&) = delete;
    GlobalShortcutBackend& operator=(const GlobalShortcutBackend&) = delete;

    // Stops, then subscribes with the given grabs. On failure the backend stays stopped.
    std::optional<GlobalShortcutBackendError> start(const QList<KeyEventSource::KeyGrab>& grabs);
    // Unsubscribes, then sends the backend reset (also when already stopped).
    void stop();
    // Changes the grabs of a running backend; a failed mustSucceed grab is reported.
    std::optional<GlobalShortcutBackendError> setGrabs(const QList<KeyEventSource::KeyGrab>& grabs);
    bool isRunning() const { return m_running; }

    std::function<ShortcutConsumeDecision(const ShortcutInputEvent&)> onInputEvent;
    std::function<bool()> onEscapeKeyPressed;

private:
    bool handleKeyInput(const KeyEventSource::KeyInput& input) override;
    void handleKeyboardReset() override;
    void notifyBackendReset();
    ShortcutConsumeDecision report(const ShortcutInputEvent& event);

    KeyEventSource* m_source;
    bool m_running = false;
    // Our own record of Fn, trusted over what the source reports with other keys.
    std::atomic<bool> m_fnKeyIsDown = false;
};
