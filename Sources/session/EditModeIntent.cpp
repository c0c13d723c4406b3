#include "session/EditModeIntent.h"

namespace EditModeIntent {

namespace {

// A binding that is the given logical modifier's key on its own (either side).
bool isLoneModifierKey(const ShortcutBinding& binding, ShortcutModifiers modifier)
{
    return binding.kind == ShortcutBindingKind::modifierKey && ShortcutBinding::modifier(binding.keyCode) == modifier;
}

} // namespace

Decision resolve(const Settings& settings, RecordingTriggerMode triggerMode, const AppSelectionSnapshot& snapshot,
                 bool manualCommandRequested)
{
    Decision decision;
    if (!settings.enabled)
        return decision;

    const QString selection = snapshot.selectedText.value_or(QString());
    // Only emptiness is decided on the trimmed text; a command carries the selection as it was.
    const bool selectionIsEmpty = selection.trimmed().isEmpty();

    if (settings.style == CommandModeStyle::automatic) {
        if (!selectionIsEmpty)
            decision.intent = SessionIntent::command(CommandInvocation::automatic, selection);
        return decision;
    }

    const ShortcutBinding& trigger = triggerMode == RecordingTriggerMode::toggle ? settings.toggle : settings.hold;
    // The edit modifier is this shortcut itself, so it cannot also mark a command.
    if (isLoneModifierKey(trigger, CommandModeManualModifiers::shortcutModifier(settings.modifier)))
        return decision;

    if (settings.modifierCollision) {
        decision.outcome = Decision::Outcome::invalidModifier;
        decision.message = *settings.modifierCollision;
        return decision;
    }

    if (manualCommandRequested) {
        if (selectionIsEmpty)
            decision.outcome = Decision::Outcome::selectionRequired;
        else
            decision.intent = SessionIntent::command(CommandInvocation::manual, selection);
    }
    return decision;
}

} // namespace EditModeIntent
