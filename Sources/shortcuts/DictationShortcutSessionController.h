#pragma once

#include "shortcuts/RecordingTriggerMode.h"
#include "shortcuts/ShortcutEvent.h"

#include <optional>

// The controller's answer to a role event.
struct DictationShortcutAction {
    enum class Type { start, stop, switchedToToggle };
    Type type = Type::stop;
    RecordingTriggerMode mode = RecordingTriggerMode::hold; // for start only

    static DictationShortcutAction start(RecordingTriggerMode mode) { return {Type::start, mode}; }
    static DictationShortcutAction stop() { return {Type::stop, RecordingTriggerMode::hold}; }
    static DictationShortcutAction switchedToToggle() { return {Type::switchedToToggle, RecordingTriggerMode::hold}; }

    bool operator==(const DictationShortcutAction& other) const
    {
        return type == other.type && (type != Type::start || mode == other.mode);
    }
};

// Turns role events into start, stop and latch decisions of a dictation. Starts nothing
// itself. Main thread only.
class DictationShortcutSessionController {
public:
    DictationShortcutSessionController() = default;

    std::optional<DictationShortcutAction> handle(ShortcutEvent event, bool isTranscribing);
    // Back to idle. A toggle chord still held after its stopping press stays blocked (see
    // m_holdBlockedByToggleChord): the keys are still down whatever the session does.
    void reset();
    // A recording started without the shortcut, so that the toggle shortcut can stop it.
    void beginManual(RecordingTriggerMode mode);
    void forceToggleMode();

    std::optional<RecordingTriggerMode> activeMode() const { return m_activeMode; }
    bool toggleStopArmed() const { return m_toggleStopArmed; }

private:
    std::optional<RecordingTriggerMode> m_activeMode;
    bool m_toggleStopArmed = false;
    // Set by a toggle stop until the toggle shortcut (or the hold shortcut) is released.
    // The default toggle chord contains the hold key, so the stopping press also
    // activates hold; without the block that activation would start a new dictation
    // right after the one the user just ended.
    bool m_holdBlockedByToggleChord = false;
};
