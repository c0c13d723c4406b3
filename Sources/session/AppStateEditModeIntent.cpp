/*
 * Decides whether a recording about to start is a dictation or an edit-mode command, and backs out
 * of the start when the settings or the selection rule it out. resolveSessionIntent() gathers the
 * settings and leaves the choice to EditModeIntent::resolve(); on a refusal, one of the reject
 * methods resets the session state and tells the user. The alert sound and the delayed return to
 * "Ready" at the end also serve the recording start in AppState.
 */
#include "app/AppState.h"

#include "platform/Logging.h"
#include "platform/Scheduler.h"
#include "platform/SystemSounds.h"
#include "session/EditModeIntent.h"

#include <QPointer>

namespace {

const QString invalidModifierStatus = QStringLiteral("Fix Режим редактирования modifier");
const QString selectionRequiredStatus = QStringLiteral("Select text to transform first");

} // namespace

// By the time nullopt comes back from a rejection, the error, status and sound have been dealt
// with, so the caller only has to stop.
std::optional<SessionIntent> AppState::resolveSessionIntent(RecordingTriggerMode triggerMode,
                                                            const AppSelectionSnapshot& selectionSnapshot,
                                                            bool manualCommandRequested)
{
    // Filled afresh on each call, so a changed shortcut or modifier counts from the next start.
    EditModeIntent::Settings settings;
    settings.enabled = m_isCommandModeEnabled;
    settings.style = m_commandModeStyle;
    settings.modifier = m_commandModeManualModifier;
    settings.hold = m_shortcutPreferences.holdShortcut();
    settings.toggle = m_shortcutPreferences.toggleShortcut();
    settings.modifierCollision =
        m_shortcutPreferences.commandModeManualModifierCollisionMessage(m_commandModeManualModifier);

    const EditModeIntent::Decision decision =
        EditModeIntent::resolve(settings, triggerMode, selectionSnapshot, manualCommandRequested);
    switch (decision.outcome) {
    case EditModeIntent::Decision::Outcome::proceed:
        return decision.intent;
    case EditModeIntent::Decision::Outcome::invalidModifier:
        rejectInvalidCommandModeModifier(triggerMode, decision.message);
        return std::nullopt;
    case EditModeIntent::Decision::Outcome::selectionRequired:
        rejectCommandModeSelectionRequirement(triggerMode);
        return std::nullopt;
    }
    return std::nullopt;
}

void AppState::rejectInvalidCommandModeModifier(RecordingTriggerMode triggerMode, const QString& message)
{
    m_currentSessionIntent = SessionIntent::dictation();
    // prepareRecordingStart() sets the trigger mode before it asks for the intent, so a refused
    // start has to clear it again.
    m_activeRecordingTriggerMode.reset();
    m_pendingSelectionSnapshot.reset();
    m_pendingManualCommandInvocation = false;
    setErrorMessage(message);
    setStatusText(invalidModifierStatus);
    m_runInspection.setDebugStatusMessage(QStringLiteral("Edit mode modifier conflicts with dictation shortcuts"));
    m_shortcutSessionController.reset();
    if (triggerMode == RecordingTriggerMode::toggle)
        cancelPendingShortcutStart();
    playAlertSound(QStringLiteral("Basso"));
    // The set holds the same constant that was shown above, so after two seconds only this notice
    // is replaced; a newer status such as "Starting..." stays.
    scheduleReadyStatusReset(2.0, QSet<QString>{invalidModifierStatus});
}

// Leaves the same clean state as the modifier rejection, but with fixed wording; session state
// added to one reset belongs in the other as well.
void AppState::rejectCommandModeSelectionRequirement(RecordingTriggerMode triggerMode)
{
    m_currentSessionIntent = SessionIntent::dictation();
    m_activeRecordingTriggerMode.reset();
    m_pendingSelectionSnapshot.reset();
    m_pendingManualCommandInvocation = false;
    setErrorMessage(QStringLiteral("Select text to transform first."));
    setStatusText(selectionRequiredStatus);
    m_runInspection.setDebugStatusMessage(QStringLiteral("Edit mode requires selected text"));
    m_shortcutSessionController.reset();
    if (triggerMode == RecordingTriggerMode::toggle)
        cancelPendingShortcutStart();
    playAlertSound(QStringLiteral("Basso"));
    scheduleReadyStatusReset(2.0, QSet<QString>{selectionRequiredStatus});
}

void AppState::playAlertSound(const QString& name)
{
    if (!m_alertSoundsEnabled || !m_platform.sounds)
        return;
    // A name without a bundled sound plays nothing.
    m_platform.sounds->play(name, m_soundVolume);
}

// With nullopt the status is reset whatever it says by then; with a set, only if it is one of the
// listed texts.
void AppState::scheduleReadyStatusReset(double seconds, const std::optional<QSet<QString>>& matching)
{
    scheduler().schedule(seconds, this, [this, matching] {
        // Compared when the timer fires, not when it is scheduled, so a status set in between is
        // respected.
        if (matching && !matching->contains(m_statusText))
            return;
        setStatusText(QStringLiteral("Ready"));
    });
}
