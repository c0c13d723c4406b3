/*
 * Decides from role presses and releases when a dictation starts, stops or latches from hold to
 * toggle. handle() first lifts the chord block on a release, then takes the branch for idle, hold
 * or toggle; an empty answer asks nothing of the caller. Mode and arming persist between calls, so
 * events must arrive in the order they happened.
 */
#include "shortcuts/DictationShortcutSessionController.h"

std::optional<DictationShortcutAction> DictationShortcutSessionController::handle(ShortcutEvent event,
                                                                                  bool isTranscribing)
{
    // Ahead of the idle branch, so that a release during a transcription still lifts the block;
    // otherwise the next hold press would be refused.
    if (event == ShortcutEvent::toggleDeactivated || event == ShortcutEvent::holdDeactivated)
        m_holdBlockedByToggleChord = false;
    if (!m_activeMode) {
        // No new recording while a transcription still runs.
        if (isTranscribing)
            return std::nullopt;
        if (event == ShortcutEvent::holdActivated && !m_holdBlockedByToggleChord) {
            m_activeMode = RecordingTriggerMode::hold;
            m_toggleStopArmed = false;
            return DictationShortcutAction::start(RecordingTriggerMode::hold);
        }
        if (event == ShortcutEvent::toggleActivated) {
            m_activeMode = RecordingTriggerMode::toggle;
            m_toggleStopArmed = false;
            return DictationShortcutAction::start(RecordingTriggerMode::toggle);
        }
        return std::nullopt;
    }

    if (*m_activeMode == RecordingTriggerMode::hold) {
        if (event == ShortcutEvent::holdDeactivated) {
            reset();
            return DictationShortcutAction::stop();
        }
        // Latching: once the toggle chord is pressed during a hold, letting go of the hold key no
        // longer stops, since toggle mode ignores that release.
        if (event == ShortcutEvent::toggleActivated) {
            m_activeMode = RecordingTriggerMode::toggle;
            m_toggleStopArmed = false;
            return DictationShortcutAction::switchedToToggle();
        }
        return std::nullopt;
    }

    // Toggle mode: only the toggle shortcut matters.
    if (!m_toggleStopArmed) {
        // After a start by shortcut the chord is still down, so its release has to come first:
        // press starts, release arms, second press stops.
        if (event == ShortcutEvent::toggleDeactivated)
            m_toggleStopArmed = true;
        return std::nullopt;
    }
    if (event == ShortcutEvent::toggleActivated) {
        reset();
        m_holdBlockedByToggleChord = true;
        return DictationShortcutAction::stop();
    }
    return std::nullopt;
}

void DictationShortcutSessionController::reset()
{
    m_activeMode.reset();
    m_toggleStopArmed = false;
}

void DictationShortcutSessionController::beginManual(RecordingTriggerMode mode)
{
    m_activeMode = mode;
    m_toggleStopArmed = false;
}

void DictationShortcutSessionController::forceToggleMode()
{
    beginManual(RecordingTriggerMode::toggle);
}
