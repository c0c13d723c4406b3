#pragma once

#include "shortcuts/DictationShortcutSessionController.h"
#include "shortcuts/GlobalShortcutBackendError.h"
#include "shortcuts/HotkeyManager.h"
#include "shortcuts/ShortcutConfiguration.h"

#include <QObject>

#include <functional>
#include <optional>

class DesktopShortcutSource;
class KeyEventSource;
class Scheduler;

// The live test's own shortcut monitor: a second HotkeyManager on the shared key source
// (and on the desktop's shortcuts where it delivers them) with a session controller of
// its own, so the test reacts to the user's real shortcuts without going through the
// app's dictation control. It turns role events into start, stop and latch actions,
// waits out the start delay on the scheduler's clock and hands every action to the
// callback one main-loop turn (or the delay) after the key. It neither records nor
// transcribes. Main thread only.
class SetupTestHotkeyHarness final : public QObject {
public:
    SetupTestHotkeyHarness(KeyEventSource* source, Scheduler& scheduler,
                           DesktopShortcutSource* desktopShortcuts = nullptr);
    ~SetupTestHotkeyHarness() override;

    // Replaces configuration, delay and event handler, resets the session and starts the
    // monitor; the monitor's error when it cannot start (nothing is left pending then).
    std::optional<GlobalShortcutBackendError> start(const ShortcutConfiguration& configuration, double startDelay);
    // Ends monitoring and forgets the action callback; deactivations the stop publishes
    // reach nobody.
    void stop();
    // Drops a pending start and returns the controller to idle; monitoring goes on.
    void resetSession();

    // While true an idle controller ignores every event, so no new start can begin.
    bool isTranscribing() const { return m_isTranscribing; }
    void setTranscribing(bool transcribing) { m_isTranscribing = transcribing; }
    void setOnAction(std::function<void(DictationShortcutAction)> onAction) { m_onAction = std::move(onAction); }
    bool isRunning() const { return m_hotkeyManager.isRunning(); }
    std::optional<RecordingTriggerMode> pendingStartMode() const { return m_pendingStartMode; }

private:
    void handle(const DictationShortcutAction& action, double startDelay);
    void cancelPendingStart(bool resetMode = true);
    void scheduleStart(RecordingTriggerMode mode, double delay);
    void emitLater(DictationShortcutAction action);

    Scheduler& m_scheduler;
    HotkeyManager m_hotkeyManager;
    DictationShortcutSessionController m_sessionController;
    // The waiting start's number; a delay that ends under another number was cancelled.
    quint64 m_pendingStartGeneration = 0;
    bool m_hasPendingStartTask = false;
    std::optional<RecordingTriggerMode> m_pendingStartMode;
    bool m_isTranscribing = false;
    std::function<void(DictationShortcutAction)> m_onAction;
};
