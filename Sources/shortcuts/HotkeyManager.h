#pragma once

#include "platform/KeyEventSource.h"
#include "shortcuts/GlobalShortcutBackend.h"
#include "shortcuts/ShortcutConfiguration.h"
#include "shortcuts/ShortcutEvent.h"
#include "shortcuts/ShortcutInputState.h"

#include <functional>
#include <optional>

// Watches the two dictation shortcuts system-wide: runs every key change of its backend
// through the matcher, publishes the role events in order and has the keys swallowed
// that the matcher consumes. Any number of managers may share one KeyEventSource.
// Main thread only; the callbacks run synchronously inside key handling and must leave
// slow work to later turns of the event loop.
class HotkeyManager final {
public:
    explicit HotkeyManager(KeyEventSource* source);
    ~HotkeyManager();
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Stops, stores the configuration and starts the backend with the grabs it needs.
    // On failure the manager is stopped (the configuration stays stored).
    std::optional<GlobalShortcutBackendError> start(const ShortcutConfiguration& configuration);
    // Stops the backend while its callbacks are set, so active roles publish their
    // deactivation, then forgets all held keys. Stopping a stopped manager publishes nothing.
    void stop();

    ShortcutModifiers currentPressedModifiers() const { return m_inputState.currentModifiers(); }
    bool hasPressedShortcutInputs() const { return m_inputState.hasPressedShortcutInputs(m_configuration); }
    const ShortcutConfiguration& configuration() const { return m_configuration; }
    bool isRunning() const { return m_backend.isRunning(); }

    // Escape is grabbed only while its owner would take it (a grab on Escape would
    // otherwise hold every Escape press of the desktop for an answer).
    void setEscapeKeyCaptureWanted(bool wanted);
    bool escapeKeyCaptureWanted() const { return m_escapeWanted; }

    // The keys a configuration needs offered for swallowing.
    static QList<KeyEventSource::KeyGrab> keyGrabs(const ShortcutConfiguration& configuration, bool escapeWanted);

    std::function<void(ShortcutEvent)> onShortcutEvent;
    std::function<bool()> onEscapeKeyPressed;

private:
    ShortcutConsumeDecision handleInputEvent(const ShortcutInputEvent& event);

    GlobalShortcutBackend m_backend;
    ShortcutConfiguration m_configuration;
    ShortcutInputState m_inputState;
    bool m_escapeWanted = false;
    bool m_destroying = false;
};
