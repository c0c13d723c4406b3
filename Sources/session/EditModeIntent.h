#pragma once

#include "context/AppSelectionSnapshot.h"
#include "session/SessionIntent.h"
#include "shortcuts/CommandModeStyle.h"
#include "shortcuts/RecordingTriggerMode.h"
#include "shortcuts/ShortcutBinding.h"

#include <QString>

#include <optional>

// The choice at a recording's start between dictation and an edit-mode command, as pure
// functions of the edit-mode preferences, the dictation shortcuts and what was selected.
namespace EditModeIntent {

// The edit-mode preferences and the two dictation shortcuts in force.
struct Settings {
    bool enabled = false;
    CommandModeStyle style = CommandModeStyle::automatic;
    CommandModeManualModifier modifier = CommandModeManualModifier::option;
    ShortcutBinding hold;
    ShortcutBinding toggle;
    // Why the edit modifier cannot mark a command (it is already part of a dictation
    // shortcut); none when it is free.
    std::optional<QString> modifierCollision;
};

struct Decision {
    enum class Outcome { proceed, invalidModifier, selectionRequired };
    Outcome outcome = Outcome::proceed;
    // The intent to record with (proceed only).
    SessionIntent intent = SessionIntent::dictation();
    // The collision message (invalidModifier only).
    QString message;
};

Decision resolve(const Settings& settings, RecordingTriggerMode triggerMode, const AppSelectionSnapshot& snapshot,
                 bool manualCommandRequested);

} // namespace EditModeIntent
