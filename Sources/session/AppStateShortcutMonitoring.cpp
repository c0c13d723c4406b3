// The shortcut operations of AppState's dictation control: switching monitoring on and off
// around captures and the microphone prompt, and carrying out the session controller's
// answers to role events and Escape.
#include "app/AppState.h"

#include "overlay/RecordingOverlayManager.h"
#include "platform/Logging.h"

#include <QPointer>

ShortcutConfiguration AppState::activeShortcutConfiguration() const
{
    ShortcutModifiers permitted;
    if (m_isCommandModeEnabled && m_commandModeStyle == CommandModeStyle::manual)
        permitted = CommandModeManualModifiers::shortcutModifier(m_commandModeManualModifier);
    return {m_holdShortcut, m_toggleShortcut, permitted};
}

void AppState::startHotkeyMonitoring()
{
    m_shouldMonitorHotkeys = true;
    const QPointer<AppState> self(this);
    // Role events arrive inside key handling; the work happens on a later turn, in order.
    m_hotkeyManager->onShortcutEvent = [self](ShortcutEvent event) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, event] {
                if (self)
                    self->handleShortcutEvent(event);
            },
            Qt::QueuedConnection);
    };
    // Escape must be answered at once: the keyboard waits for it.
    m_hotkeyManager->onEscapeKeyPressed = [self] { return self ? self->handleEscapeKeyPress() : false; };
    updateEscapeKeyCapture();
    restartHotkeyMonitoring();
}

void AppState::stopHotkeyMonitoring()
{
    m_shouldMonitorHotkeys = false;
    setHotkeyMonitoringErrorMessage(std::nullopt);
    // The deactivations that stopping publishes reach nobody.
    m_hotkeyManager->onShortcutEvent = nullptr;
    m_hotkeyManager->onEscapeKeyPressed = nullptr;
    m_hotkeyManager->stop();
}

void AppState::suspendHotkeyMonitoringForShortcutCapture()
{
    m_isCapturingShortcut = true;
    restartHotkeyMonitoring();
}

void AppState::resumeHotkeyMonitoringAfterShortcutCapture()
{
    m_isCapturingShortcut = false;
    restartHotkeyMonitoring();
}

void AppState::suspendHotkeyMonitoringForMicrophonePrompt()
{
    m_isAwaitingMicrophonePermission = true;
    m_hotkeyManager->stop();
}

void AppState::resumeHotkeyMonitoringAfterMicrophonePrompt()
{
    m_isAwaitingMicrophonePermission = false;
    restartHotkeyMonitoring();
}

void AppState::handleShortcutEvent(ShortcutEvent event)
{
    const std::optional<DictationShortcutAction> action = m_shortcutSessionController.handle(event, isTranscribing());
    if (!action)
        return;
    switch (action->type) {
    case DictationShortcutAction::Type::stop:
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
    const bool toggleRecording = isRecording() && m_activeRecordingTriggerMode == RecordingTriggerMode::toggle;
    m_hotkeyManager->setEscapeKeyCaptureWanted(
        isTranscribing() || m_pendingShortcutStartMode == RecordingTriggerMode::toggle || toggleRecording);
}

std::optional<QString> AppState::setShortcut(const ShortcutBinding& binding, ShortcutRole role)
{
    const ShortcutBinding normalized = binding.normalizedForStorageMigration();
    const ShortcutBinding& other = role == ShortcutRole::hold ? m_toggleShortcut : m_holdShortcut;
    if (normalized.conflicts(other))
        return QStringLiteral("Hold and tap shortcuts must be distinct.");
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
