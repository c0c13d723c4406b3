#pragma once

#include "platform/DesktopShortcutSource.h"
#include "platform/KeyEventSource.h"
#include "shortcuts/GlobalShortcutBackend.h"
#include "shortcuts/ShortcutConfiguration.h"
#include "shortcuts/ShortcutEvent.h"
#include "shortcuts/ShortcutInputState.h"

#include <QList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
class QThread;

// Watches the two dictation shortcuts system-wide: runs every key change of its backend
// through the matcher, publishes the role events in order and has the keys swallowed
// that the matcher consumes. Any number of managers may share one KeyEventSource.
//
// The matcher runs where the source delivers, so a source with a thread of its own gets
// its answers there without waiting for the main loop; the role events and Escape are then
// handed to the thread the manager was made on, in the order they happened, and Escape is
// taken exactly when its capture is wanted. From a source on the manager's own thread the
// callbacks run synchronously inside key handling and must leave slow work to later turns
// of the event loop. Everything else is called on the manager's own thread.
//
// Where the desktop delivers shortcuts itself (a DesktopShortcutSource, which the manager
// only listens to: what it binds is asked for elsewhere), its presses and releases of the
// two shortcuts are role events too while the manager runs. A role is active while either
// source holds it, so a key that both report starts one dictation, and a press the desktop
// repeats while the key is held is no new event.
class HotkeyManager final {
public:
    explicit HotkeyManager(KeyEventSource* source, DesktopShortcutSource* desktopShortcuts = nullptr);
    ~HotkeyManager();
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Stops, stores the configuration and starts the backend with the grabs it needs.
    // On failure the manager is stopped (the configuration stays stored).
    std::optional<GlobalShortcutBackendError> start(const ShortcutConfiguration& configuration);
    // Stops the backend while its callbacks are set, so active roles publish their
    // deactivation, then forgets all held keys. Stopping a stopped manager publishes nothing.
    void stop();

    ShortcutModifiers currentPressedModifiers() const;
    bool hasPressedShortcutInputs() const;
    const ShortcutConfiguration& configuration() const { return m_configuration; }
    bool isRunning() const { return m_backend.isRunning(); }

    // Escape is grabbed only while its owner would take it (a grab on Escape would
    // otherwise hold every Escape press of the desktop for an answer).
    void setEscapeKeyCaptureWanted(bool wanted);
    bool escapeKeyCaptureWanted() const { return m_escapeWanted; }

    // While one of this program's own windows has the keyboard, an Escape pressed is that
    // window's (it closes the popup or the sheet there): it passes, and the owner is not
    // told of it. Kept by the owner's thread; read where the source delivers.
    void setOwnWindowHasKeyboard(bool has) { m_ownWindowHasKeyboard = has; }

    // How long the source's thread waits for the matcher's state before it lets a key pass.
    static constexpr std::chrono::milliseconds answerBound{50};

    // The keys a configuration needs offered for swallowing.
    static QList<KeyEventSource::KeyGrab> keyGrabs(const ShortcutConfiguration& configuration, bool escapeWanted);

    std::function<void(ShortcutEvent)> onShortcutEvent;
    std::function<bool()> onEscapeKeyPressed;

private:
    // A role event or an Escape press waiting to be handed to the manager's thread.
    struct Pending {
        std::optional<ShortcutEvent> event; // none: Escape
    };

    ShortcutConsumeDecision handleInputEvent(const ShortcutInputEvent& event);
    void handleDesktopShortcut(const QString& id, bool active);
    // Ends the desktop's held roles as their releases would; `publish` false ends them silently.
    void releaseDesktopShortcuts(bool publish);
    // Drops the key source's role events of roles the desktop holds. Under the mutex.
    void dropEventsTheDesktopHolds(QList<ShortcutEvent>& events) const;
    bool handleEscapeKeyPress();
    bool onOwnThread() const;
    void deliverPending();

    GlobalShortcutBackend m_backend;
    // Written only while the backend is stopped, so the source's thread reads it freely.
    ShortcutConfiguration m_configuration;
    // Guards the input state and the pending list; never held while calling out.
    mutable std::timed_mutex m_mutex;
    ShortcutInputState m_inputState;
    QList<Pending> m_pending;
    DesktopShortcutSource* m_desktopShortcuts;
    // The roles the desktop holds; guarded by the mutex, which the key source's thread reads it under.
    bool m_desktopHold = false;
    bool m_desktopToggle = false;
    std::atomic<bool> m_escapeWanted = false;
    std::atomic<bool> m_ownWindowHasKeyboard = false;
    std::atomic<bool> m_destroying = false;
    QThread* m_ownerThread;
    // Receives the deliveries posted from the source's thread; goes with the manager.
    std::unique_ptr<QObject> m_context;
};
