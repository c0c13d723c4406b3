/*
 * Checks how the start of a recording is turned into a dictation, an automatic or manual command,
 * or a refusal. The shortcuts and edit mode settings are stored in the state first;
 * resolveSessionIntent then combines them with the trigger, the selection snapshot and whether the
 * modifier is held. An empty result means refused, and then the state also carries an error, a
 * status text that gives way to "Ready" after two seconds, and an alert sound. The last test
 * covers the stored form of an intent, from which it is rebuilt later.
 */
#include "session/DeliveryTestAccess.h"
#include "support/AppStateFixture.h"

#include "session/EditModeIntent.h"
#include "session/SessionIntent.h"

#include <gtest/gtest.h>

namespace {

// No value stands for nothing selected, which is kept apart from a selection made of white space;
// the tests pass both, and the decision treats them alike.
AppSelectionSnapshot selection(std::optional<QString> text)
{
    AppSelectionSnapshot s;
    s.appName = QStringLiteral("Editor");
    s.selectedText = std::move(text);
    return s;
}

// A shortcut that consists of one modifier key alone. It collides with the manual modifier option
// as a whole key, not as part of a combination, and that has its own messages and its own
// exception for hold starts.
ShortcutBinding rightOption()
{
    return ShortcutBinding::presetBinding(ShortcutPreset::rightOption);
}

// A shortcut without modifiers, used where a binding must not collide with the manual modifier.
ShortcutBinding f5()
{
    return ShortcutBinding::presetBinding(ShortcutPreset::f5);
}

// Control + K: a key binding that holds the Control modifier.
ShortcutBinding controlK()
{
    return ShortcutBinding(VirtualKey::k, QStringLiteral("K"), ShortcutModifiers::control(), ShortcutBindingKind::key,
                           std::nullopt, std::nullopt);
}

class EditModeIntentTest : public ::testing::Test {
protected:
    void SetUp() override { state = fx.makeState(); }

    // Sets the shortcuts and the edit mode settings together, so a test that calls it repeatedly
    // on the same state keeps nothing of the previous combination.
    void configure(bool enabled, CommandModeStyle style, CommandModeManualModifier modifier, ShortcutBinding hold,
                   ShortcutBinding toggle)
    {
        state->shortcutPreferences().setHoldShortcut(hold);
        state->shortcutPreferences().setToggleShortcut(toggle);
        state->shortcutPreferences().setCommandModeEnabled(enabled);
        state->setCommandModeStyle(style);
        state->setCommandModeManualModifier(modifier);
    }

    AppStateFixture fx;
    std::unique_ptr<AppState> state;
};

// The decision table, row by row, plus the selection edge cases.
TEST_F(EditModeIntentTest, DecisionTable)
{
    // The first three outcomes return an intent; the two refusals return none and differ in their
    // status text.
    enum class Expect { dictation, automatic, manual, refusedModifier, refusedSelection };
    struct Row {
        const char* name;
        bool enabled;
        CommandModeStyle style;
        CommandModeManualModifier modifier;
        ShortcutBinding hold;
        ShortcutBinding toggle;
        RecordingTriggerMode trigger;
        bool modifierHeld;
        std::optional<QString> selected;
        Expect expect;
    };
    using S = CommandModeStyle;
    using M = CommandModeManualModifier;
    using T = RecordingTriggerMode;
    // The white space around the word shows that trimming serves only to decide whether something
    // is selected. The command must still carry the text exactly as it was.
    const QString word = QStringLiteral("  word \n");
    // The rows follow the order of the decision. Edit mode off or an automatic style settles it
    // without looking at collisions. In manual style, a hold start whose shortcut is the modifier
    // itself is a dictation, since the modifier is then held by necessity; the same shortcuts with
    // a toggle start are refused. A collision is refused even when the modifier is not held, and
    // the selection is looked at last, only when it is held.
    const Row rows[] = {
        {"edit mode off", false, S::automatic, M::option, f5(), controlK(), T::hold, true, word, Expect::dictation},
        {"off, manual", false, S::manual, M::option, f5(), controlK(), T::hold, true, word, Expect::dictation},
        {"automatic, nothing selected", true, S::automatic, M::option, f5(), controlK(), T::hold, false, std::nullopt,
         Expect::dictation},
        {"automatic, only white space", true, S::automatic, M::option, f5(), controlK(), T::hold, false,
         QStringLiteral(" \n\t "), Expect::dictation},
        {"automatic, selection", true, S::automatic, M::option, f5(), controlK(), T::hold, false, word,
         Expect::automatic},
        {"automatic ignores collisions", true, S::automatic, M::control, f5(), controlK(), T::toggle, true, word,
         Expect::automatic},
        {"manual, trigger is the modifier alone", true, S::manual, M::option, rightOption(), f5(), T::hold, true, word,
         Expect::dictation},
        {"manual, toggle start with the modifier as hold", true, S::manual, M::option, rightOption(), f5(), T::toggle,
         true, word, Expect::refusedModifier},
        {"manual, modifier in the toggle shortcut", true, S::manual, M::control, f5(), controlK(), T::hold, false, word,
         Expect::refusedModifier},
        {"manual, not held", true, S::manual, M::option, f5(), controlK(), T::hold, false, word, Expect::dictation},
        {"manual, held, nothing selected", true, S::manual, M::option, f5(), controlK(), T::hold, true, std::nullopt,
         Expect::refusedSelection},
        {"manual, held, white space", true, S::manual, M::option, f5(), controlK(), T::toggle, true,
         QStringLiteral("   "), Expect::refusedSelection},
        {"manual, held, selection", true, S::manual, M::option, f5(), controlK(), T::hold, true, word, Expect::manual},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own state, so that the number of sounds played and the status text
        // belong to that row alone.
        AppStateFixture f;
        auto s = f.makeState();
        s->shortcutPreferences().setHoldShortcut(row.hold);
        s->shortcutPreferences().setToggleShortcut(row.toggle);
        s->shortcutPreferences().setCommandModeEnabled(row.enabled);
        s->setCommandModeStyle(row.style);
        s->setCommandModeManualModifier(row.modifier);
        // Kept to show that a start that is not refused leaves the status text as it was.
        const QString statusBefore = s->statusText();

        const std::optional<SessionIntent> intent =
            s->resolveSessionIntent(row.trigger, selection(row.selected), row.modifierHeld);
        switch (row.expect) {
        case Expect::dictation:
            EXPECT_EQ(intent, SessionIntent::dictation());
            break;
        case Expect::automatic:
            // The command carries the selection untrimmed.
            EXPECT_EQ(intent, SessionIntent::command(CommandInvocation::automatic, *row.selected));
            break;
        case Expect::manual:
            // The selection can be dereferenced here because the rows that expect a command all
            // supply one.
            EXPECT_EQ(intent, SessionIntent::command(CommandInvocation::manual, *row.selected));
            break;
        case Expect::refusedModifier:
            EXPECT_FALSE(intent.has_value());
            EXPECT_EQ(s->statusText(), QStringLiteral("Fix Режим редактирования modifier"));
            break;
        case Expect::refusedSelection:
            EXPECT_FALSE(intent.has_value());
            EXPECT_EQ(s->statusText(), QStringLiteral("Select text to transform first"));
            break;
        }
        // A refusal plays exactly one sound, and an accepted start plays none.
        const bool refused = row.expect == Expect::refusedModifier || row.expect == Expect::refusedSelection;
        EXPECT_EQ(f.sounds.played.size(), refused ? 1 : 0);
        if (!refused) {
            EXPECT_EQ(s->statusText(), statusBefore);
        }
    }
}

TEST_F(EditModeIntentTest, CollisionRefusalReportsTheMessageAndResetsTheStart)
{
    // The right Option key is the hold shortcut and option the manual modifier. The start below
    // comes from the toggle shortcut, because a hold start would fall under the exception and
    // become a dictation.
    configure(true, CommandModeStyle::manual, CommandModeManualModifier::option, rightOption(), f5());
    state->setSoundVolume(0.4f);
    // Each piece of state that a starting session uses is set to something other than its idle
    // value. Otherwise the checks after the refusal would pass even if nothing had been reset.
    state->setPendingSelectionSnapshot(selection(QStringLiteral("x")));
    state->setPendingManualCommandInvocation(true);
    state->setCurrentSessionIntent(SessionIntent::command(CommandInvocation::manual, QStringLiteral("x")));
    // The mode has no public setter in use here, so the test access class writes the private
    // member.
    AppStateDeliveryTestAccess::setActiveRecordingTriggerMode(*state, RecordingTriggerMode::toggle);
    state->shortcutSessionController().beginManual(RecordingTriggerMode::toggle);

    // The modifier is held and text is selected, so the collision is the only reason left to
    // refuse.
    EXPECT_FALSE(state->resolveSessionIntent(RecordingTriggerMode::toggle, selection(QStringLiteral("x")), true));

    EXPECT_EQ(state->errorMessage(), QStringLiteral("That modifier is already the hold shortcut."));
    EXPECT_EQ(state->statusText(), QStringLiteral("Fix Режим редактирования modifier"));
    EXPECT_EQ(state->runInspection().debugStatusMessage(),
              QStringLiteral("Edit mode modifier conflicts with dictation shortcuts"));
    // The intent goes back to a dictation rather than staying the manual command set above, so the
    // next start does not inherit it. The pending selection, the pending manual flag and both
    // records of the active mode are cleared as well.
    EXPECT_EQ(state->currentSessionIntent(), SessionIntent::dictation());
    EXPECT_EQ(state->activeRecordingTriggerMode(), std::nullopt);
    EXPECT_EQ(state->pendingSelectionSnapshot(), std::nullopt);
    EXPECT_FALSE(state->pendingManualCommandInvocation());
    EXPECT_EQ(state->shortcutSessionController().activeMode(), std::nullopt);
    EXPECT_EQ(fx.sounds.played, (QList<FakeSystemSounds::Played>{{QStringLiteral("Basso"), 0.4f}}));

    // Both sides of the two-second limit: the refusal is still shown at 1999 and replaced at 2000.
    fx.scheduler.advance(1999);
    EXPECT_EQ(state->statusText(), QStringLiteral("Fix Режим редактирования modifier"));
    fx.scheduler.advance(1);
    EXPECT_EQ(state->statusText(), QStringLiteral("Ready"));
}

TEST_F(EditModeIntentTest, CollisionMessagesFollowTheRuleOrder)
{
    struct Row {
        CommandModeManualModifier modifier;
        ShortcutBinding hold;
        ShortcutBinding toggle;
        QString message;
    };
    const ShortcutBinding commandK(VirtualKey::k, QStringLiteral("K"), ShortcutModifiers::command(),
                                   ShortcutBindingKind::key, std::nullopt, std::nullopt);
    // In the first row both shortcuts contain Control, and the message names the hold shortcut, so
    // that one is tested first. The other rows have one collision each: part of the tap shortcut,
    // the whole hold shortcut, the whole tap shortcut. Command + K in the last row does not
    // collide with option.
    const Row rows[] = {
        {CommandModeManualModifier::control, controlK(), controlK(),
         QStringLiteral("That modifier is already part of the hold shortcut.")},
        {CommandModeManualModifier::control, f5(), controlK(),
         QStringLiteral("That modifier is already part of the tap shortcut.")},
        {CommandModeManualModifier::option, rightOption(), f5(),
         QStringLiteral("That modifier is already the hold shortcut.")},
        {CommandModeManualModifier::option, commandK, rightOption(),
         QStringLiteral("That modifier is already the tap shortcut.")},
    };
    for (const Row& row : rows) {
        configure(true, CommandModeStyle::manual, row.modifier, row.hold, row.toggle);
        fx.sounds.played.clear();
        // A hold start on a lone-modifier hold shortcut never asks; start from the other one.
        const RecordingTriggerMode trigger = row.hold.kind == ShortcutBindingKind::modifierKey
                                                 ? RecordingTriggerMode::toggle
                                                 : RecordingTriggerMode::hold;
        // The modifier is passed as not held and the start is still refused, so a collision is
        // reported at once and not only when the user tries a command.
        EXPECT_FALSE(state->resolveSessionIntent(trigger, selection(QStringLiteral("x")), false));
        EXPECT_EQ(state->errorMessage(), row.message);
    }
}

TEST_F(EditModeIntentTest, SelectionRefusalTextsAndReadyAfterTwoSeconds)
{
    // Option is in neither shortcut, so the collision check passes and the decision gets as far as
    // the missing selection.
    configure(true, CommandModeStyle::manual, CommandModeManualModifier::option, f5(), controlK());
    EXPECT_FALSE(state->resolveSessionIntent(RecordingTriggerMode::hold, selection(std::nullopt), true));
    EXPECT_EQ(state->errorMessage(), QStringLiteral("Select text to transform first."));
    EXPECT_EQ(state->statusText(), QStringLiteral("Select text to transform first"));
    EXPECT_EQ(state->runInspection().debugStatusMessage(), QStringLiteral("Edit mode requires selected text"));
    ASSERT_EQ(fx.sounds.played.size(), 1);
    EXPECT_EQ(fx.sounds.played.first().name, QStringLiteral("Basso"));
    fx.scheduler.advance(2000);
    EXPECT_EQ(state->statusText(), QStringLiteral("Ready"));
}

// The refusal at 0 schedules its reset for 2000. The status set at 500 is still there at 2500, so
// the reset must leave alone a text that has replaced the refusal's.
TEST_F(EditModeIntentTest, ANewerStatusOutlivesTheReadyReset)
{
    configure(true, CommandModeStyle::manual, CommandModeManualModifier::option, f5(), controlK());
    EXPECT_FALSE(state->resolveSessionIntent(RecordingTriggerMode::hold, selection(std::nullopt), true));
    fx.scheduler.advance(500);
    state->setStatusText(QStringLiteral("Recording"));
    fx.scheduler.advance(2000);
    EXPECT_EQ(state->statusText(), QStringLiteral("Recording"));
}

// The volume is read at each sound: 1.0 before it is changed, 0.25 after. A name the system does
// not know and a sound played while alerts are off leave no record.
TEST_F(EditModeIntentTest, AlertSoundsFollowThePreferences)
{
    state->playAlertSound(QStringLiteral("Pop"));
    state->setSoundVolume(0.25f);
    state->playAlertSound(QStringLiteral("Tink"));
    state->playAlertSound(QStringLiteral("NoSuchSound"));
    state->setAlertSoundsEnabled(false);
    state->playAlertSound(QStringLiteral("Basso"));
    EXPECT_EQ(fx.sounds.played,
              (QList<FakeSystemSounds::Played>{{QStringLiteral("Pop"), 1.0f}, {QStringLiteral("Tink"), 0.25f}}));

    // Alerts are still off here. The start is refused all the same, and the count stays at the two
    // sounds from before.
    configure(true, CommandModeStyle::manual, CommandModeManualModifier::option, f5(), controlK());
    EXPECT_FALSE(state->resolveSessionIntent(RecordingTriggerMode::hold, selection(std::nullopt), true));
    EXPECT_EQ(fx.sounds.played.size(), 2);
}

// An intent is stored as two values, its kind and its selected text, and rebuilt from them. The
// spaces in the automatic selection show that storing does not trim it.
TEST(SessionIntent, PersistedFormRoundTrips)
{
    const SessionIntent automatic = SessionIntent::command(CommandInvocation::automatic, QStringLiteral(" a "));
    const SessionIntent manual = SessionIntent::command(CommandInvocation::manual, QStringLiteral("b"));
    EXPECT_EQ(SessionIntent::dictation().persistedIntent(), PipelineHistoryItemIntent::dictation);
    EXPECT_EQ(automatic.persistedIntent(), PipelineHistoryItemIntent::commandAutomatic);
    EXPECT_EQ(manual.persistedIntent(), PipelineHistoryItemIntent::commandManual);
    EXPECT_EQ(SessionIntent::dictation().persistedSelectedText(), std::nullopt);
    EXPECT_EQ(automatic.persistedSelectedText(), QStringLiteral(" a "));
    EXPECT_TRUE(manual.isManualCommand() && manual.isCommandMode());
    EXPECT_FALSE(automatic.isManualCommand());
    EXPECT_FALSE(SessionIntent::dictation().isCommandMode());

    for (const SessionIntent& intent : {SessionIntent::dictation(), automatic, manual})
        EXPECT_EQ(SessionIntent::fromPersisted(intent.persistedIntent(), intent.persistedSelectedText()), intent);
    // A command stored without its selection is retried as a dictation.
    EXPECT_EQ(SessionIntent::fromPersisted(PipelineHistoryItemIntent::commandManual, std::nullopt),
              SessionIntent::dictation());
    // A dictation has no selection, so a stored text beside that kind is ignored instead of
    // turning the item into a command.
    EXPECT_EQ(SessionIntent::fromPersisted(PipelineHistoryItemIntent::dictation, QStringLiteral("x")),
              SessionIntent::dictation());

    // Raw values are matched exactly, including case: "manual" is known and "Manual" gives no
    // value. Changing these spellings would make values written earlier unreadable.
    EXPECT_EQ(CommandInvocations::fromRawValue(QStringLiteral("manual")), CommandInvocation::manual);
    EXPECT_EQ(CommandInvocations::fromRawValue(QStringLiteral("Manual")), std::nullopt);
    EXPECT_EQ(CommandInvocations::rawValue(CommandInvocation::automatic), QStringLiteral("automatic"));
}

} // namespace
