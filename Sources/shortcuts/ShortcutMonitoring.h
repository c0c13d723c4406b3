#pragma once

#include "shortcuts/HotkeyManager.h"
#include "shortcuts/ShortcutMonitoringState.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

class AppState;

// System-wide shortcut monitoring: the hotkey manager and the one switch that starts and
// stops it around shortcut captures, the first microphone prompt and the first-run live
// test, and how its last start fared. Held by AppState, whose shortcut preferences it
// listens to and to which it hands every role event and Escape press. Main thread only.
//
// The error message follows AppState's rule: the state's objectWillChange() first, then
// the change signal with the new value while the getter still returns the old one, then
// the store.
class ShortcutMonitoring : public QObject {
    Q_OBJECT

public:
    // Built with the process-wide key source (none in a build without one: the manager
    // then never starts) and the desktop's shortcuts where it delivers them (a Wayland
    // session's portal), which must outlive the object.
    ShortcutMonitoring(AppState& state, KeyEventSource* keyEvents, DesktopShortcutSource* desktopShortcuts = nullptr);

    HotkeyManager& hotkeyManager() const { return *m_hotkeyManager; }
    // The desktop's shortcuts; none where it delivers none. From the first turn of the event
    // loop on, they are asked for with the user's two shortcuts, and again whenever either
    // changes, whether or not monitoring runs: the desktop then shows them, and the app what
    // the desktop bound.
    DesktopShortcutSource* desktopShortcuts() const { return m_desktopShortcuts; }

    // The two bindings plus, with edit mode on and manual, the edit modifier as permitted
    // additional modifier.
    ShortcutConfiguration activeShortcutConfiguration() const;
    // The one switch of system-wide monitoring: starts the manager with the active
    // configuration when monitoring is wanted, no capture runs and no microphone prompt is
    // open; stops it otherwise.
    void restartHotkeyMonitoring();
    void startHotkeyMonitoring();
    void stopHotkeyMonitoring();
    void suspendHotkeyMonitoringForShortcutCapture();
    void resumeHotkeyMonitoringAfterShortcutCapture();
    // The monitoring side of the first microphone prompt: stop the manager while it is
    // open; restart when it was answered.
    void suspendHotkeyMonitoringForMicrophonePrompt();
    void resumeHotkeyMonitoringAfterMicrophonePrompt();
    // The first-run live test listens to the same shortcuts with its own monitor: the
    // app's monitoring stops while it runs, so one press does not also start a dictation.
    void suspendHotkeyMonitoringForSetupTest();
    void resumeHotkeyMonitoringAfterSetupTest();
    bool isRunningSetupTest() const { return m_monitoring.isRunningSetupTest; }
    bool shouldMonitorHotkeys() const { return m_monitoring.shouldMonitorHotkeys; }
    // A copy started by the one it replaced: that process lets go of the shortcut keys as
    // it hands over, and at the latest when it has ended; a key it still holds is asked
    // for again meanwhile (bounded) instead of being given up.
    void setReplacedProcess(std::optional<qint64> pid) { m_monitoring.replacedProcess = pid; }
    // Whether the last start of monitoring has come to its end: watching, or failed for a
    // reason of its own. Waiting on the replaced copy's keys settles after a few seconds
    // (a copy that keeps its keys quits only once this one is up); the retries go on.
    bool isHotkeyMonitoringSettled() const { return m_monitoring.hotkeyMonitoringSettled; }
    bool isCapturingShortcut() const { return m_monitoring.isCapturingShortcut; }
    bool isAwaitingMicrophonePermission() const { return m_monitoring.isAwaitingMicrophonePermission; }
    // Why the last start failed; cleared by a start that succeeds and by stopping.
    const std::optional<QString>& hotkeyMonitoringErrorMessage() const { return m_hotkeyMonitoringErrorMessage; }
    void setHotkeyMonitoringErrorMessage(const std::optional<QString>& value);

Q_SIGNALS:
    void hotkeyMonitoringErrorMessageChanged(const std::optional<QString>& value);
    // Once, when the first start of monitoring has come to its end.
    void hotkeyMonitoringSettled();
    // What the desktop's shortcuts bound, or whether they come at all, changed.
    void desktopShortcutsChanged();

private:
    void bindDesktopShortcuts();
    bool retryGrabForReplacedProcess();
    void settleHotkeyMonitoring();

    AppState& m_state;
    DesktopShortcutSource* m_desktopShortcuts;
    const std::unique_ptr<HotkeyManager> m_hotkeyManager;
    ShortcutMonitoringState m_monitoring;
    std::optional<QString> m_hotkeyMonitoringErrorMessage;
};
