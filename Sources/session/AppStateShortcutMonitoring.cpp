// The shortcut operations of AppState's dictation control: switching monitoring on and off
// around captures and the microphone prompt, and carrying out the session controller's
// answers to role events and Escape.
#include "app/AppState.h"

#include "overlay/RecordingOverlayManager.h"
#include "platform/Logging.h"
#include "platform/PostToOwner.h"

#include <QPointer>

#include <cmath>

// Turns key events into recording control by two routes. Role events are queued to a later turn,
// where the session controller answers with stop, start or a switch to toggle, which the delayed
// start and stopAndTranscribe() then carry out. Escape is answered inside the key callback itself.
// Both routes rest on the pending start mode, the active trigger mode and the recording and
// transcribing states, so updateEscapeKeyCapture() has to run again after these change. The pause
// reasons are separate flags, and each suspend call needs its own resume. The remaining methods
// store bindings and derive values for display.
ShortcutConfiguration AppState::activeShortcutConfiguration() const
{
    // Stays default-constructed unless command mode is on in its manual style; then it holds the
    // same modifier that manualCommandModifierHeld() looks for.
    ShortcutModifiers permitted;
    if (m_isCommandModeEnabled && m_commandModeStyle == CommandModeStyle::manual)
        permitted = CommandModeManualModifiers::shortcutModifier(m_commandModeManualModifier);
    return {m_holdShortcut, m_toggleShortcut, permitted};
}

void AppState::startHotkeyMonitoring()
{
    m_monitoring.shouldMonitorHotkeys = true;
    // Turns null when AppState is destroyed, so an Escape callback that outlives it answers false.
    const QPointer<AppState> self(this);
    // Role events arrive inside key handling; the work happens on a later turn, in order.
    m_hotkeyManager->onShortcutEvent = [self](ShortcutEvent event) {
        postToOwner(self, [self, event] { self->handleShortcutEvent(event); });
    };
    // Escape must be answered at once: the keyboard waits for it.
    m_hotkeyManager->onEscapeKeyPressed = [self] { return self ? self->handleEscapeKeyPress() : false; };
    updateEscapeKeyCapture();
    restartHotkeyMonitoring();
}

void AppState::stopHotkeyMonitoring()
{
    m_monitoring.shouldMonitorHotkeys = false;
    setHotkeyMonitoringErrorMessage(std::nullopt);
    // The deactivations that stopping publishes reach nobody.
    m_hotkeyManager->onShortcutEvent = nullptr;
    m_hotkeyManager->onEscapeKeyPressed = nullptr;
    m_hotkeyManager->stop();
}

void AppState::suspendHotkeyMonitoringForShortcutCapture()
{
    m_monitoring.isCapturingShortcut = true;
    restartHotkeyMonitoring();
}

void AppState::resumeHotkeyMonitoringAfterShortcutCapture()
{
    m_monitoring.isCapturingShortcut = false;
    restartHotkeyMonitoring();
}

void AppState::suspendHotkeyMonitoringForMicrophonePrompt()
{
    // The handlers stay installed, unlike in stopHotkeyMonitoring(), so resuming has none to set
    // again.
    m_monitoring.isAwaitingMicrophonePermission = true;
    m_hotkeyManager->stop();
}

void AppState::resumeHotkeyMonitoringAfterMicrophonePrompt()
{
    m_monitoring.isAwaitingMicrophonePermission = false;
    restartHotkeyMonitoring();
}

void AppState::suspendHotkeyMonitoringForSetupTest()
{
    m_monitoring.isRunningSetupTest = true;
    restartHotkeyMonitoring();
}

void AppState::resumeHotkeyMonitoringAfterSetupTest()
{
    m_monitoring.isRunningSetupTest = false;
    restartHotkeyMonitoring();
}

void AppState::handleShortcutEvent(ShortcutEvent event)
{
    const std::optional<DictationShortcutAction> action = m_shortcutSessionController.handle(event, isTranscribing());
    if (!action)
        return;
    switch (action->type) {
    case DictationShortcutAction::Type::stop:
        // A stop can arrive while the start delay still runs. With a 0.3 s delay and a release
        // after 0.1 s, this moves the serial on, the timer finds a mismatch and no recording
        // begins; only the controller and trigger mode are left to reset.
        cancelPendingShortcutStart();
        if (isRecording()) {
            stopAndTranscribe();
        } else {
            m_shortcutSessionController.reset();
            m_activeRecordingTriggerMode.reset();
        }
        break;
    case DictationShortcutAction::Type::start:
        qCInfo(lcRecording, "Shortcut start fired for mode %s",
               qUtf8Printable(RecordingTriggerModes::rawValue(action->mode)));
        scheduleShortcutStart(action->mode);
        break;
    case DictationShortcutAction::Type::switchedToToggle:
        // A running recording goes on and just changes mode. A pending start is rewritten in
        // place: its timer reads the mode when it fires, so the delay does not begin again.
        if (isRecording()) {
            m_activeRecordingTriggerMode = RecordingTriggerMode::toggle;
            m_overlayManager->setRecordingTriggerMode(RecordingTriggerMode::toggle, true);
        } else if (m_pendingShortcutStartMode)
            m_pendingShortcutStartMode = RecordingTriggerMode::toggle;
        break;
    }
    updateEscapeKeyCapture();
}

bool AppState::handleEscapeKeyPress()
{
    // Checked first because stopAndTranscribe() has already cleared the trigger mode by then; a
    // transcription can thus be cancelled whichever mode started it.
    if (isTranscribing()) {
        cancelTranscription();
        return true;
    }
    const bool toggleRecording = isRecording() && m_activeRecordingTriggerMode == RecordingTriggerMode::toggle;
    if (m_pendingShortcutStartMode == RecordingTriggerMode::toggle || toggleRecording) {
        cancelToggleShortcutSession();
        return true;
    }
    // A hold recording ends by releasing its shortcut, never by Escape.
    return false;
}

void AppState::updateEscapeKeyCapture()
{
    // These conditions mirror those in handleEscapeKeyPress() and must change together with them,
    // or Escape would be captured without being used, or wanted without being captured.
    const bool toggleRecording = isRecording() && m_activeRecordingTriggerMode == RecordingTriggerMode::toggle;
    m_hotkeyManager->setEscapeKeyCaptureWanted(
        isTranscribing() || m_pendingShortcutStartMode == RecordingTriggerMode::toggle || toggleRecording);
}

std::optional<QString> AppState::setShortcut(const ShortcutBinding& binding, ShortcutRole role)
{
    // The conflict test and the stored value both use the normalized form. On a conflict the
    // message returns before anything is stored; an empty result means success.
    const ShortcutBinding normalized = binding.normalizedForStorageMigration();
    const ShortcutBinding& other = role == ShortcutRole::hold ? m_toggleShortcut : m_holdShortcut;
    if (normalized.conflicts(other))
        return QStringLiteral("Hold and tap shortcuts must be distinct.");
    // A custom binding is also kept in its role's own slot, which savedCustomShortcut() reads
    // separately from the active shortcut.
    if (normalized.isCustom()) {
        if (role == ShortcutRole::hold)
            setSavedHoldCustomShortcut(normalized);
        else
            setSavedToggleCustomShortcut(normalized);
    }
    if (role == ShortcutRole::hold)
        setHoldShortcut(normalized);
    else
        setToggleShortcut(normalized);
    return std::nullopt;
}

std::optional<ShortcutBinding> AppState::savedCustomShortcut(ShortcutRole role) const
{
    return role == ShortcutRole::hold ? m_savedHoldCustomShortcut : m_savedToggleCustomShortcut;
}

bool AppState::usesFnShortcut() const
{
    return m_holdShortcut.usesFnKey() || m_toggleShortcut.usesFnKey();
}

bool AppState::hasEnabledHoldShortcut() const
{
    return !m_holdShortcut.isDisabled();
}

bool AppState::hasEnabledToggleShortcut() const
{
    return !m_toggleShortcut.isDisabled();
}

// Converts seconds to whole milliseconds: 0.25 gives 250 and 0.0625 gives 63. A value that is not
// finite or does not fit gives no result.
std::optional<qint64> AppState::shortcutStartDelayMilliseconds() const
{
    // std::round rounds halves away from zero; the range check comes before the cast,
    // which is undefined for a value that does not fit.
    const double milliseconds = std::round(m_shortcutStartDelay * 1000.0);
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The bounds differ because 2^63 is one past the largest qint64, while -2^63 still fits.
    if (!std::isfinite(milliseconds) || milliseconds >= limit || milliseconds < -limit)
        return std::nullopt;
    return static_cast<qint64>(milliseconds);
}

QString AppState::shortcutStatusText() const
{
    if (m_hotkeyMonitoringErrorMessage)
        return QStringLiteral("Global shortcuts unavailable");
    const bool hold = hasEnabledHoldShortcut();
    const bool toggle = hasEnabledToggleShortcut();
    // Tested before the single cases, since otherwise an enabled hold shortcut would hide the tap
    // half of the text.
    if (hold && toggle) {
        return QStringLiteral("Hold ") + m_holdShortcut.displayName() + QStringLiteral(" or tap ") +
               m_toggleShortcut.displayName() + QStringLiteral(" to dictate");
    }
    if (hold)
        return QStringLiteral("Hold ") + m_holdShortcut.displayName() + QStringLiteral(" to dictate");
    if (toggle)
        return QStringLiteral("Tap ") + m_toggleShortcut.displayName() + QStringLiteral(" to dictate");
    return QStringLiteral("No dictation shortcut enabled");
}
