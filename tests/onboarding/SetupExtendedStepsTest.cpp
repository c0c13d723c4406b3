/*
 * Drives further setup steps as stand-alone widgets and checks that the widget, the view's draft
 * state, AppState and the stored settings agree after an action. A test makes the view, asks it
 * for a step, acts on a control or on AppState, lets events settle and then reads the results
 * back. The view and the steps it hands out work on one shared AppState, so a change made on one
 * step can be seen from another. Where a test builds several views, it destroys the steps first,
 * then the view and, where it is replaced, the state.
 */
#include "SetupViewFixture.h"

#include "onboarding/OverlayStyleOptionRow.h"
#include "onboarding/ProviderSettingsFields.h"
#include "onboarding/SetupPreferenceStep.h"
#include "onboarding/SetupProviderSettingsSheet.h"
#include "onboarding/SetupShortcutStep.h"
#include "platform/AppName.h"
#include "platform/xdg/XdgAutostartLoginItem.h"
#include "shortcuts/ShortcutCaptureRow.h"
#include "shortcuts/ShortcutChoiceCard.h"
#include "shortcuts/ShortcutPresetRow.h"
#include "shortcuts/ShortcutRoleSection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

namespace {

using Step = SetupView::SetupStep;

// Keeps the steps a test has shown next to the fixture's view. The steps are separate top-level
// widgets, so the fixture's own view does not show them and the test has to own them.
class SetupExtendedStepsTest : public SetupViewFixture {
protected:
    // Members of this class are destroyed only after TearDown has run. Without the explicit clear,
    // the step widgets would still exist while the base fixture does its own teardown.
    void TearDown() override
    {
        steps.clear();
        SetupViewFixture::TearDown();
    }

    // A further step shown on its own, as a host would place it.
    template <typename W> W* show(QWidget* step)
    {
        // Ownership is taken before anything else happens to the widget, so the pointer returned
        // below is only borrowed and is dangling after steps.clear().
        steps.emplace_back(step);
        step->resize(560, 720);
        step->show();
        settle();
        // The cast is not checked at run time: W has to be the real class of the step passed in.
        return static_cast<W*>(step);
    }

    // Clicks the card inside the named row instead of setting the binding, so the section's own
    // handling of a pick is part of the test. It returns void because ASSERT_TRUE needs that; a
    // missing row ends this helper only, and the calling test goes on with a recorded failure.
    static void clickPreset(ShortcutRoleSection* section, const QString& row)
    {
        auto* target = section->findChild<ShortcutPresetRow*>(row);
        ASSERT_TRUE(target) << row.toStdString();
        target->card()->click();
        settle();
    }

    // isVisibleTo asks whether the message would show if the step does, so a hidden message is
    // told apart from a step window that is itself off screen.
    static bool messageShown(SetupShortcutStep* step)
    {
        return step->section()->findChild<QWidget*>(QStringLiteral("validationMessage"))->isVisibleTo(step);
    }

    // Owns what show() was given; later entries stay alive beside earlier ones, which lets one
    // test watch two steps at the same time.
    std::vector<std::unique_ptr<QWidget>> steps;
};

} // namespace

TEST_F(SetupExtendedStepsTest, ShortcutStepsStoreTheirRoleAndKeepTheirOwnMessages)
{
    makeView(false);
    auto* hold = show<SetupShortcutStep>(view->holdShortcutStep());
    auto* toggle = show<SetupShortcutStep>(view->toggleShortcutStep());
    const ShortcutBinding f5 = ShortcutBinding::presetBinding(ShortcutPreset::f5);

    // Reads the store anew at each call, so a value taken before a click can be compared with the
    // one after it.
    const auto stored = [this](const char* key) { return harness.stored().value(QString::fromLatin1(key)); };
    const QVariant toggleStoredBefore = stored("toggle_shortcut");
    clickPreset(toggle->section(), QStringLiteral("presetRow_f5"));
    // Asserted, not just expected: the refusal further down depends on F5 already belonging to the
    // toggle role.
    ASSERT_EQ(appState().shortcutPreferences().toggleShortcut(), f5);
    EXPECT_TRUE(stored("toggle_shortcut").isValid());
    EXPECT_NE(stored("toggle_shortcut"), toggleStoredBefore);
    // Taken after the toggle pick, so any difference seen later can come only from the picks on
    // the hold step.
    const ShortcutBinding holdBefore = appState().shortcutPreferences().holdShortcut();
    const QVariant holdStoredBefore = stored("hold_shortcut");

    // The hold step picks the toggle's shortcut: refused, stored nothing, message on the hold step only.
    clickPreset(hold->section(), QStringLiteral("presetRow_f5"));
    EXPECT_EQ(appState().shortcutPreferences().holdShortcut(), holdBefore);
    EXPECT_EQ(stored("hold_shortcut"), holdStoredBefore);
    EXPECT_EQ(view->state().holdShortcutValidationMessage, QStringLiteral("Hold and tap shortcuts must be distinct."));
    EXPECT_TRUE(messageShown(hold));
    EXPECT_FALSE(messageShown(toggle));
    // The hold shortcut is still the default Fn one, which calls for the tip. Had the step drawn
    // the tip from the refused F5 pick, it would be gone here.
    EXPECT_TRUE(hold->fnTip()->isVisibleTo(hold)) << "the refused pick leaves the tip as it was";

    // A good pick afterwards stores it and clears the message.
    clickPreset(hold->section(), QStringLiteral("presetRow_rightOption"));
    EXPECT_EQ(appState().shortcutPreferences().holdShortcut(),
              ShortcutBinding::presetBinding(ShortcutPreset::rightOption));
    EXPECT_NE(stored("hold_shortcut"), holdStoredBefore);
    EXPECT_FALSE(messageShown(hold));
    EXPECT_EQ(view->state().holdShortcutValidationMessage, std::nullopt);
}

TEST_F(SetupExtendedStepsTest, FnTipFollowsTheStoredShortcutOfEachRole)
{
    // F5 alone needs no tip, and F5 with the function modifier does. The pair of cases shows that
    // the tip depends on the modifier and not only on the two default bindings.
    const ShortcutBinding fnWithFunction =
        ShortcutBinding::presetBinding(ShortcutPreset::f5).withAddedModifiers(ShortcutModifiers::function());
    struct Case {
        const char* name;
        ShortcutRole role;
        ShortcutBinding binding;
        // Whether the step of that role has to show its tip once the binding is in place.
        bool tip;
    };
    const std::vector<Case> cases = {
        {"default hold (Fn)", ShortcutRole::hold, ShortcutBinding::defaultHold(), true},
        {"default toggle (Fn + Command)", ShortcutRole::toggle, ShortcutBinding::defaultToggle(), true},
        {"disabled hold", ShortcutRole::hold, ShortcutBinding::disabled(), false},
        {"F5 hold", ShortcutRole::hold, ShortcutBinding::presetBinding(ShortcutPreset::f5), false},
        {"right Option toggle", ShortcutRole::toggle, ShortcutBinding::presetBinding(ShortcutPreset::rightOption),
         false},
        {"a custom toggle holding the function modifier", ShortcutRole::toggle, fnWithFunction, true},
    };
    makeView(false);
    auto* hold = show<SetupShortcutStep>(view->holdShortcutStep());
    auto* toggle = show<SetupShortcutStep>(view->toggleShortcutStep());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other role off, so no pick conflicts.
        if (c.role == ShortcutRole::hold) {
            // The other role is switched off before the new binding is set, so a value left there
            // by the previous case cannot clash with it either.
            appState().shortcutPreferences().setToggleShortcut(ShortcutBinding::disabled());
            appState().shortcutPreferences().setHoldShortcut(c.binding);
        } else {
            appState().shortcutPreferences().setHoldShortcut(ShortcutBinding::disabled());
            appState().shortcutPreferences().setToggleShortcut(c.binding);
        }
        // The bindings were changed through the preferences and not by clicks, so the steps, which
        // are built once before the loop, have to follow a change from outside.
        settle();
        SetupShortcutStep* step = c.role == ShortcutRole::hold ? hold : toggle;
        EXPECT_EQ(step->fnTip()->isVisibleTo(step), c.tip);
        // The wording is checked for hidden tips too: the text stays the same and only the
        // visibility changes.
        EXPECT_EQ(step->fnTip()->text(), SetupShortcutStep::fnTipText());
    }
    // Picking "Disabled" on the hold step removes its tip at once.
    appState().shortcutPreferences().setHoldShortcut(ShortcutBinding::defaultHold());
    settle();
    // The loop left the hold shortcut disabled, so the default was put back first. If no tip were
    // showing here, its absence after the click would prove nothing.
    ASSERT_TRUE(hold->fnTip()->isVisibleTo(hold));
    clickPreset(hold->section(), QStringLiteral("disabledRow"));
    EXPECT_EQ(appState().shortcutPreferences().holdShortcut(), ShortcutBinding::disabled());
    EXPECT_FALSE(hold->fnTip()->isVisibleTo(hold));
}

TEST_F(SetupExtendedStepsTest, RecordingACustomShortcutSuspendsMonitoringUntilItEnds)
{
    appState().shortcutMonitoring().startHotkeyMonitoring();
    // Monitoring has to be running beforehand; otherwise finding it stopped during the capture
    // would say nothing about the capture.
    ASSERT_TRUE(appState().shortcutMonitoring().hotkeyManager().isRunning());
    makeView(false);
    // Both steps are built before the loop body first runs, but each passes to the fixture's
    // ownership only when show() gets it.
    for (QWidget* made : {view->holdShortcutStep(), view->toggleShortcutStep()}) {
        auto* step = show<SetupShortcutStep>(made);
        SCOPED_TRACE(step->objectName().toStdString());
        ShortcutCaptureRow* capture = step->section()->captureRow();
        capture->startCapture();
        settle();
        // The flag is read from the view although the capture was started on a step's row, so the
        // step has to report it upwards.
        EXPECT_TRUE(view->isCapturingShortcut());
        EXPECT_FALSE(appState().shortcutMonitoring().hotkeyManager().isRunning());
        // Ended by cancelling on the hold step, by saving on the toggle step.
        if (step->role() == ShortcutRole::hold)
            capture->cancelCapture();
        else
            capture->finishCapture();
        settle();
        // Either way of ending has to clear the flag and start the monitor again. On the second
        // round this also shows that the first one left monitoring usable.
        EXPECT_FALSE(view->isCapturingShortcut());
        EXPECT_TRUE(appState().shortcutMonitoring().hotkeyManager().isRunning());
    }
}

TEST_F(SetupExtendedStepsTest, InstructionRowShowsTheOrdinalVerbatimBeforeTheText)
{
    // The row is made by a static function and needs no view. Nothing else owns it, hence the
    // unique_ptr.
    std::unique_ptr<QWidget> row(SetupView::instructionRow(
        QStringLiteral("1"), QStringLiteral("Открой настройки и найди длинный пункт, который точно переносится на "
                                            "вторую строку в узком окне")));
    // 240 pixels is too narrow for the sentence on one line, which forces the wrap measured below.
    row->resize(240, row->sizeHint().height());
    row->show();
    settle();
    auto* number = row->findChild<QLabel*>(QStringLiteral("instructionNumber"));
    auto* text = row->findChild<QLabel*>(QStringLiteral("instructionText"));
    ASSERT_TRUE(number && text);
    // The caller passes the bare ordinal "1" and the row adds the full stop.
    EXPECT_EQ(number->text(), QStringLiteral("1."));
    // A fixed width with right alignment keeps the instruction texts of several rows in one
    // column.
    EXPECT_EQ(number->width(), 16);
    // The alignment is a set of flags, so the horizontal bit is tested by itself and the vertical
    // one may be anything.
    EXPECT_TRUE(number->alignment() & Qt::AlignRight);
    EXPECT_EQ(number->y(), text->y()) << "top-aligned with the first line";
    // The number label is one line high, so two lines of text are about twice that, less 4 pixels
    // of tolerance. With a number 18 pixels high, for example, the text has to be taller than 32.
    EXPECT_GT(text->height(), 2 * number->height() - 4) << "the instruction wraps";
}

TEST_F(SetupExtendedStepsTest, VocabularyIsStoredTrimmedOnlyWhenLeavingThroughSave)
{
    // One save: the text typed, what has to be stored, and the flow's step before and after.
    struct Case {
        const char* name;
        QString typed;
        QString stored;
        Step from;
        Step to;
    };
    const std::vector<Case> cases = {
        {"spaces and line breaks go at both ends only", QStringLiteral("  Zerb, Korvel;\nKubernetes \n\n"),
         QStringLiteral("Zerb, Korvel;\nKubernetes"), Step::permissions, Step::shortcut},
        {"blank text stores the empty string and still moves on", QStringLiteral(" \n\t \n"), QString(), Step::welcome,
         Step::auth},
        {"on the last step it stores and stays", QStringLiteral("gRPC"), QStringLiteral("gRPC"), Step::ready,
         Step::ready},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // AppState lives on from case to case, so the old value is put back each time. It differs
        // from the expected result of every case, so a save that did nothing would be noticed.
        appState().setCustomVocabulary(QStringLiteral("old"));
        makeView(false);
        auto* editorStep = show<SetupPreferenceStep>(view->vocabularyStep());
        // The flow is placed on the starting step directly. The vocabulary step is shown apart
        // from it, so the flow's position does not depend on the editor being on screen.
        SetupViewTestAccess::setStep(*view, c.from);
        editorStep->vocabularyEditor()->setPlainText(c.typed);
        settle();
        // Typing reaches the draft only.
        EXPECT_EQ(view->state().customVocabularyInput, c.typed);
        EXPECT_EQ(appState().customVocabulary(), QStringLiteral("old"));
        // Saving is the only action here that may write to AppState; the check just before it
        // shows that typing left "old" in place.
        view->saveCustomVocabularyAndContinue();
        EXPECT_EQ(appState().customVocabulary(), c.stored);
        EXPECT_EQ(harness.stored().value(QStringLiteral("custom_vocabulary")).toString(), c.stored);
        EXPECT_EQ(step(), c.to);
        EXPECT_EQ(view->state().customVocabularyInput, c.typed) << "the draft keeps the text as typed";
        // The step goes before the view that made it, and both go before the next round builds new
        // ones.
        steps.clear();
        view.reset();
    }
}

TEST_F(SetupExtendedStepsTest, EditModeControlsFollowTheStoredSettings)
{
    makeView(false);
    auto* step = show<SetupPreferenceStep>(view->commandModeStep());
    const auto stored = [this](const char* key) { return harness.stored().value(QString::fromLatin1(key)); };

    // Off: both pickers disabled, the explanation faded, no red line, whatever style and key.
    appState().shortcutPreferences().setCommandModeStyleChecked(CommandModeStyle::manual);
    // Command is picked on purpose: the default toggle shortcut is Fn + Command, so the conflict
    // exists already. While the mode is off it must not be reported.
    appState().shortcutPreferences().setCommandModeManualModifierChecked(CommandModeManualModifier::command);
    settle();
    EXPECT_FALSE(step->commandModeToggle()->isChecked());
    // Segment 0 is automatic and segment 1 manual, as the clicks further down show.
    EXPECT_FALSE(step->styleSegment(0)->isEnabled());
    EXPECT_FALSE(step->modifierPicker()->isEnabled());
    EXPECT_DOUBLE_EQ(step->explanationOpacity(), 0.5);
    EXPECT_FALSE(step->validationLine()->isVisibleTo(step));

    // The default toggle holds Command, the hold shortcut (Fn) does not.
    step->commandModeToggle()->click();
    settle();
    // The switch alone brings everything to life: the style and key set while the mode was off are
    // used as they are, and the hidden conflict now appears.
    EXPECT_TRUE(appState().isCommandModeEnabled());
    EXPECT_EQ(stored("command_mode_enabled"), QVariant(true));
    EXPECT_DOUBLE_EQ(step->explanationOpacity(), 1.0);
    EXPECT_TRUE(step->modifierPicker()->isEnabled());
    EXPECT_TRUE(step->manualExplanation()->isVisibleTo(step));
    // The picker's label for the command modifier is "Super", while the value kept in AppState is
    // still CommandModeManualModifier::command.
    EXPECT_EQ(step->modifierPicker()->currentText(), QStringLiteral("Super"));
    ASSERT_TRUE(step->validationLine()->isVisibleTo(step));
    EXPECT_EQ(step->validationText()->text(), QStringLiteral("That modifier is already part of the tap shortcut."));
    EXPECT_EQ(appState().commandModeManualModifier(), CommandModeManualModifier::command) << "kept all the same";

    // Automatic: the explanation replaces the picker and the red line goes; manual again shows the key.
    step->styleSegment(0)->click();
    settle();
    EXPECT_EQ(appState().commandModeStyle(), CommandModeStyle::automatic);
    EXPECT_EQ(stored("command_mode_style"), QVariant(QStringLiteral("automatic")));
    EXPECT_TRUE(step->automaticExplanation()->isVisibleTo(step));
    EXPECT_FALSE(step->manualExplanation()->isVisibleTo(step));
    // The conflicting modifier is still set, but in automatic style it plays no part, so there is
    // nothing to warn about.
    EXPECT_FALSE(step->validationLine()->isVisibleTo(step));
    step->styleSegment(1)->click();
    settle();
    // Going through automatic did not lose the chosen modifier.
    EXPECT_EQ(step->modifierPicker()->currentText(), QStringLiteral("Super"));

    // A key no shortcut uses clears the line and is stored.
    step->modifierPicker()->setCurrentIndex(step->modifierPicker()->findText(QStringLiteral("Shift")));
    settle();
    // The modifier is checked in AppState and as the lower-case word in the store, so both the
    // choice and its stored form are fixed.
    EXPECT_EQ(appState().commandModeManualModifier(), CommandModeManualModifier::shift);
    EXPECT_EQ(stored("command_mode_manual_modifier"), QVariant(QStringLiteral("shift")));
    EXPECT_FALSE(step->validationLine()->isVisibleTo(step));
}

TEST_F(SetupExtendedStepsTest, LaunchAtLoginToggleFollowsWhatTheLoginItemReports)
{
    // `refuse` makes the fake service reject the registration, and `expected` is what both
    // AppState and the toggle have to show afterwards.
    struct Case {
        const char* name;
        bool refuse;
        bool expected;
    };
    for (const Case& c : {Case{"registered", false, true}, Case{"refused: the toggle goes back", true, false}}) {
        SCOPED_TRACE(c.name);
        harness.loginItems.failRegister = c.refuse;
        // The fake is set up before the state and the view are made, so the step starts from "not
        // registered".
        harness.loginItems.currentStatus = LoginItemService::ItemStatus::NotRegistered;
        harness.make();
        makeView(false);
        auto* step = show<SetupPreferenceStep>(view->launchAtLoginStep());
        EXPECT_EQ(step->launchAtLoginToggle()->text(),
                  QStringLiteral("Запускать ") + AppName::displayName() + QStringLiteral(" при входе"));
        EXPECT_FALSE(step->launchAtLoginToggle()->isChecked());
        step->launchAtLoginToggle()->click();
        settle();
        // One call is expected in the refused case too: the refusal has to come from the service,
        // not from the step skipping the request.
        EXPECT_EQ(harness.loginItems.registerCalls, 1);
        EXPECT_EQ(appState().loginItem().launchAtLogin(), c.expected);
        // The click by itself already checks the box, so in the refused case the step has to set
        // it back to what the login item reports.
        EXPECT_EQ(step->launchAtLoginToggle()->isChecked(), c.expected);
        steps.clear();
        view.reset();
        // The fake belongs to the harness and outlives the view, so its counter would otherwise
        // reach 2 in the second case.
        harness.loginItems.registerCalls = 0;
    }
}

// The toggle against the desktop's real autostart entry.
TEST_F(SetupExtendedStepsTest, LaunchAtLoginWritesAndRemovesTheAutostartEntry)
{
    // The entry lies under the harness's own home path, so the test does not write to the
    // autostart folder of the user running it.
    const QString entry = harness.home.path() + QStringLiteral("/config/autostart/app.zerbkorvel.ZerbKorvel.desktop");
    const QString executable = QCoreApplication::applicationFilePath();
    XdgAutostartLoginItem item(entry, executable, QStringLiteral("ZerbKorvel"));
    Platform platform = harness.platform();
    // The platform now points to a local object, so the AppState built from it must not outlive
    // this test body.
    platform.loginItems = &item;
    harness.state = std::make_unique<AppState>(platform);
    makeView(false);
    auto* step = show<SetupPreferenceStep>(view->launchAtLoginStep());
    // Opening the step must not create the entry; only the click may.
    ASSERT_FALSE(QFile::exists(entry));
    step->launchAtLoginToggle()->click();
    settle();
    EXPECT_EQ(item.status(), LoginItemService::ItemStatus::Enabled);
    EXPECT_TRUE(step->launchAtLoginToggle()->isChecked());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The search includes the line breaks on both sides, so the whole Exec line has to match. A
    // longer command, or a TryExec line that merely ends alike, would not pass.
    EXPECT_TRUE(
        QString::fromUtf8(file.readAll())
            .contains(QStringLiteral("\nExec=") + XdgAutostartLoginItem::execLine(executable) + QStringLiteral("\n")));
    step->launchAtLoginToggle()->click();
    settle();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(appState().loginItem().launchAtLogin());
    // Everything that can reach `item` is torn down here, users first. The fixture's TearDown runs
    // after this body has returned, when `item` no longer exists.
    steps.clear();
    view.reset();
    harness.state.reset();
}

TEST_F(SetupExtendedStepsTest, OverlayStyleRowsStoreTheChoiceAtOnce)
{
    makeView(false);
    auto* step = show<SetupPreferenceStep>(view->overlayStyleStep());
    // Row 0 is the compact style and row 1 the card; the stored flag is true for compact and false
    // for card.
    OverlayStyleOptionRow* compact = step->overlayRow(0);
    OverlayStyleOptionRow* card = step->overlayRow(1);
    // No stored choice: the compact row is the selected one.
    EXPECT_TRUE(compact->isSelected());
    EXPECT_FALSE(card->isSelected());
    QTest::mouseClick(compact, Qt::LeftButton);
    settle();
    // Clicking the row that is already selected keeps it selected and does not toggle it off.
    EXPECT_TRUE(view->useCompactOverlay());
    QTest::mouseClick(card, Qt::LeftButton);
    settle();
    EXPECT_EQ(harness.stored().value(QStringLiteral("use_compact_overlay")), QVariant(false));
    EXPECT_TRUE(card->isSelected());
    EXPECT_FALSE(compact->isSelected());
    QTest::mouseClick(compact, Qt::LeftButton);
    settle();
    EXPECT_EQ(harness.stored().value(QStringLiteral("use_compact_overlay")), QVariant(true));
}

TEST_F(SetupExtendedStepsTest, ProviderSheetEditsTheViewsTextsAndClosesWithDone)
{
    // Set before the view is made, so the sheet has a value to show that was not typed into it.
    appState().setTranscriptionAPIURL(QStringLiteral("https://stt.example.net/v1"));
    makeView();
    EXPECT_EQ(view->providerSettingsSheet(), nullptr);
    // Both rounds use the same view, so the second also shows that a closed sheet can be opened
    // again.
    for (const bool byReturn : {false, true}) {
        SCOPED_TRACE(byReturn ? "Return" : "click");
        view->setShowingProviderSettingsSheet(true);
        settle();
        SetupProviderSettingsSheet* sheet = view->providerSettingsSheet();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->size(), QSize(560, 520));
        EXPECT_TRUE(view->state().showingProviderSettingsSheet);
        ProviderSettingsFields* fields = sheet->fields();
        EXPECT_TRUE(fields->modelDescription());
        EXPECT_EQ(fields->field(ProviderSettingsFields::Row::transcriptionAPIURL)->text(),
                  QStringLiteral("https://stt.example.net/v1"));

        // A committed field reaches AppState and the view's own text. Return in a field
        // commits it and, being the sheet's default action, also closes the sheet.
        QLineEdit* base = fields->field(ProviderSettingsFields::Row::apiBaseURL);
        // The two rounds type different addresses; with the same one, the second could pass on
        // what the first had left.
        const QString typed = byReturn ? QStringLiteral("https://two.example.org/openai/v1")
                                       : QStringLiteral("https://one.example.org/openai/v1");
        // As typed: the form follows its field's edits.
        base->setText(QStringLiteral("  ") + typed);
        // setText does not emit textEdited, which Qt keeps for edits by the user, so the signal is
        // sent by hand. The two leading spaces have to be gone once the field is committed.
        Q_EMIT base->textEdited(base->text());
        if (byReturn) {
            // A real key press does both things: the field emits returnPressed, and the key goes
            // on to the sheet's default button.
            QTest::keyClick(base, Qt::Key_Return);
        } else {
            // The bare signal commits the field without a key event reaching the sheet, which
            // therefore has to be still open for the click on Done.
            Q_EMIT base->returnPressed();
            settle();
            EXPECT_TRUE(view->state().showingProviderSettingsSheet);
            QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
        }
        // Read before events settle: the commit has to be complete by now, while the closing is
        // checked only after settle().
        EXPECT_EQ(appState().apiBaseURL(), typed);
        EXPECT_EQ(view->state().apiBaseURLInput, typed);
        settle();
        EXPECT_FALSE(view->state().showingProviderSettingsSheet);
        EXPECT_EQ(view->providerSettingsSheet(), nullptr);
        EXPECT_EQ(view->state().apiBaseURLInput, typed) << "the texts stay with the view";
    }
}

// In a Wayland session the shortcut steps say that the keys reach the app only from
// XWayland windows, and which commands the desktop's own shortcut settings must run.
TEST_F(SetupExtendedStepsTest, InAWaylandSessionTheShortcutStepsShowTheDesktopsCommands)
{
    const QString program = QStringLiteral("/home/anna/Applications/ZerbKorvel/zerbkorvel");
    // An empty program stands for an X11 session; a path stands for Wayland and is the start of
    // each expected command.
    struct Case {
        const char* name;
        QString program;
        ShortcutRole role;
        QStringList commands; // none: no note
    };
    const Case cases[] = {
        {"an X11 session, hold", QString(), ShortcutRole::hold, {}},
        {"an X11 session, toggle", QString(), ShortcutRole::toggle, {}},
        {"Wayland, hold", program, ShortcutRole::hold, {program + " --dictation start", program + " --dictation stop"}},
        {"Wayland, toggle", program, ShortcutRole::toggle, {program + " --dictation toggle"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        steps.clear();
        view.reset();
        harness.state.reset();
        // Set after the old state is gone and before harness.make(), so the new state is built
        // with this case's value.
        harness.desktopShortcutProgram = c.program;
        harness.make();
        makeView(false);
        auto* step = show<SetupShortcutStep>(c.role == ShortcutRole::hold ? view->holdShortcutStep()
                                                                           : view->toggleShortcutStep());
        auto* note = step->findChild<QLabel*>(QStringLiteral("waylandShortcutNote"));
        if (c.commands.isEmpty()) {
            // Either no label at all or a hidden one is accepted in an X11 session.
            EXPECT_FALSE(note && note->isVisibleTo(step));
            continue;
        }
        ASSERT_TRUE(note && note->isVisibleTo(step));
        EXPECT_TRUE(note->text().contains(QStringLiteral("XWayland"))) << note->text().toStdString();
        for (const QString& command : c.commands)
            EXPECT_TRUE(note->text().contains(QStringLiteral("«") + command + QStringLiteral("»")))
                << note->text().toStdString();
        // As plain text, a path containing characters such as < or & is shown as it is and not
        // read as markup.
        EXPECT_EQ(note->textFormat(), Qt::PlainText);
    }
    // The first-run flow's own shortcut step says it for both shortcuts.
    for (const QString& given : {QString(), program}) {
        SCOPED_TRACE(given.toStdString());
        steps.clear();
        view.reset();
        harness.state.reset();
        harness.desktopShortcutProgram = given;
        harness.make();
        makeView(true);
        // Here the note is looked up inside the view itself, so the flow has to be brought to its
        // shortcut step first.
        SetupViewTestAccess::setStep(*view, Step::shortcut);
        settle();
        auto* note = view->findChild<QLabel*>(QStringLiteral("waylandShortcutNote"));
        if (given.isEmpty()) {
            EXPECT_FALSE(note && note->isVisibleTo(view.get()));
            continue;
        }
        ASSERT_TRUE(note && note->isVisibleTo(view.get()));
        // One note serves both roles: start and stop belong to the hold shortcut, toggle to the
        // tap shortcut.
        for (const char* word : {"start", "stop", "toggle"})
            EXPECT_TRUE(note->text().contains("«" + program + " --dictation " + word + "»"))
                << note->text().toStdString();
    }
}
