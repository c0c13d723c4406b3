// The shortcut side of AppState's dictation control: carrying out the session controller's
// answers to role events and Escape, which shortcuts/ShortcutMonitoring delivers.
#include "app/AppState.h"

#include "overlay/RecordingOverlayManager.h"
#include "platform/Logging.h"

// The controller turns an event into at most one action; without one, the recording, any pending
// start and the Escape capture stay as they were.
void AppState::handleShortcutEvent(ShortcutEvent event)
{
    const std::optional<DictationShortcutAction> action = m_shortcutSessionController.handle(event, isTranscribing());
    if (!action)
        return;
    switch (action->type) {
    case DictationShortcutAction::Type::stop:
        // A scheduled start may not have run yet; cancelling it first keeps a recording from
        // beginning after its own stop.
        cancelPendingShortcutStart();
        if (isRecording()) {
            stopAndTranscribe();
        } else {
            // Nothing is being recorded, so the shortcut session is closed here instead of through
            // stopAndTranscribe().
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
        // The switch can come before or after recording begins: a running recording changes its
        // mode and overlay, while a start still pending only has its mode rewritten.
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
    // An empty optional never equals toggle, so having no pending start needs no test of its own.
    if (m_pendingShortcutStartMode == RecordingTriggerMode::toggle || toggleRecording) {
        cancelToggleShortcutSession();
        return true;
    }
    // A hold recording ends by releasing its shortcut, never by Escape.
    return false;
}

// This condition must match the cases in which handleEscapeKeyPress() returns true: a wider one
// would capture Escape with nothing to cancel, a narrower one would leave a toggle session without
// its cancel key.
void AppState::updateEscapeKeyCapture()
{
    const bool toggleRecording = isRecording() && m_activeRecordingTriggerMode == RecordingTriggerMode::toggle;
    m_shortcutMonitoring.hotkeyManager().setEscapeKeyCaptureWanted(
        isTranscribing() || m_pendingShortcutStartMode == RecordingTriggerMode::toggle || toggleRecording);
}
