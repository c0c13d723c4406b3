/*
 * Drives the voice macros page and its editor sheet through their widgets, then checks the result
 * in the application state, in the stored JSON and in the processing of a transcript. MacrosPage
 * holds the fixture, the state and the page; open() has to run before its other helpers, and
 * fillSheet() and save() need an open sheet. Separate tests build the editor alone to check when
 * saving is allowed and how the button looks. Tests that restart the state destroy the page first,
 * because the page was built on the old one.
 */
#include "settingswindow/VoiceMacrosSettingsView.h"
#include "processing/PostProcessingService.h"
#include "processing/TranscriptProcessingOutcome.h"
#include "session/SessionIntent.h"
#include "settingswindow/VoiceMacroEditorView.h"
#include "ui/ZerbKorvelTheme.h"

#include "SettingsWindowFixture.h"
#include "support/EventLoopWait.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "../cloud/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Fixed ids make the stored bytes predictable. The second one contains letters, so it also shows
// that ids given in lower case are stored in upper case.
const QUuid firstID = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
const QUuid secondID = QUuid::fromString(QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"));

// The page is declared last and is therefore destroyed first, before the fixture that owns the
// state it works on.
struct MacrosPage : ::testing::Test {
    std::unique_ptr<SettingsWindowFixture> fixture = std::make_unique<SettingsWindowFixture>();
    AppState* state = nullptr;
    std::unique_ptr<VoiceMacrosSettingsView> page;

    // Makes the state and shows a page on it. With a list given, the macros come from the stored
    // defaults just as they would at application start.
    void open(const QList<VoiceMacro>& stored = {})
    {
        // The stored value has to be there before make() builds the state, so the default fixture
        // is replaced by one that starts with the encoded list.
        if (!stored.isEmpty())
            fixture = std::make_unique<SettingsWindowFixture>(
                QVariantMap{{QStringLiteral("voice_macros"), VoiceMacro::encodeList(stored)}});
        state = &fixture->make();
        page = std::make_unique<VoiceMacrosSettingsView>(*state);
        page->resize(700, 600);
        page->show();
        settle();
    }
    // Reads the raw bytes from the store, not the state's list, so the tests can check the exact
    // encoding.
    QByteArray storedJSON() const { return fixture->stored().value(QStringLiteral("voice_macros")).toByteArray(); }

    // Types into the open sheet and presses its save button.
    void fillSheet(const QString& command, const QString& payload)
    {
        // Sets both fields and leaves the sheet open; saving is a separate step in save(). A
        // failed ASSERT here leaves this helper but not the test that called it.
        VoiceMacroEditorView* sheet = page->editor();
        ASSERT_TRUE(sheet);
        sheet->commandField()->setText(command);
        sheet->payloadEditor()->setPlainText(payload);
    }
    void save()
    {
        ASSERT_TRUE(page->editor());
        // click() does nothing on a disabled button, so a refused save is caught here and not as a
        // puzzling mismatch later.
        ASSERT_TRUE(page->editor()->saveButton()->isEnabled());
        page->editor()->saveButton()->click();
        settle();
    }
    // Each row uses the same object names for its buttons, so the search starts from the chosen
    // row and not from the page.
    QPushButton* rowButton(int row, const char* name)
    {
        return child<QPushButton>(page->rows().at(row), QString::fromLatin1(name));
    }
    // Reads the labels on screen in row order, which shows that the page was rebuilt and not
    // merely that the state changed.
    QStringList shownCommands()
    {
        QStringList commands;
        for (QWidget* row : page->rows())
            commands << row->findChild<QLabel*>(QStringLiteral("macroCommand"))->text();
        return commands;
    }
};

// Follows one list through edit, add, delete and restart, comparing the stored bytes after the
// changes.
TEST_F(MacrosPage, TheStoredListIsTheEditorsWorkByteForByte)
{
    open({VoiceMacro{firstID, "sign off", "Best regards,\nAnna"}, VoiceMacro{secondID, "address", "Main St 1"}});
    ASSERT_EQ(shownCommands(), (QStringList{"sign off", "address"}));

    // Edit the second: it keeps its id and its place; the command is trimmed, the
    // payload kept exactly as typed.
    rowButton(1, "editMacroButton")->click();
    // The spaces and the line break around the command must vanish, leaving "home address". The
    // payload has leading spaces, quotes, a backslash, a non-ASCII letter and a final line break,
    // all of which must survive.
    fillSheet(QStringLiteral("  home address \n"), QStringLiteral("  Hauptstraße 1\n\"Flat\" 2\\3\n"));
    save();
    // Add one at the end.
    page->addButton()->click();
    fillSheet(QStringLiteral("ticket"), QStringLiteral("ZK-<id> & co"));
    save();
    ASSERT_EQ(state->voiceMacros().size(), 3);
    // The id of an added macro is not known in advance, so it is read back from the state and put
    // into the expected text in its stored form: upper case, no braces.
    const QString newID = state->voiceMacros().at(2).id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_NE(newID, QStringLiteral("00000000-0000-0000-0000-000000000000"));

    // Keys stand in alphabetical order without spaces between tokens. In these raw strings \n is a
    // backslash and a letter, as JSON escapes it, while ß, < and & stay unescaped. The list order
    // is the page's order, with the added macro last.
    const QByteArray golden =
        R"([{"command":"sign off","id":"11111111-2222-4333-8444-555555555555","payload":"Best regards,\nAnna"},)"
        R"({"command":"home address","id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE",)"
        R"("payload":"  Hauptstraße 1\n\"Flat\" 2\\3\n"},)"
        R"({"command":"ticket","id":")" +
        newID.toUtf8() + R"(","payload":"ZK-<id> & co"}])";
    EXPECT_EQ(storedJSON(), golden);

    // Delete the first: at once, no question, already stored when the row goes.
    rowButton(0, "deleteMacroButton")->click();
    // Compared before any events are processed, so a delete that stored its result on a later turn
    // would fail here. The rows are checked after settle().
    EXPECT_EQ(storedJSON(), R"([{"command":"home address","id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE",)"
                            R"("payload":"  Hauptstraße 1\n\"Flat\" 2\\3\n"},)"
                            R"({"command":"ticket","id":")" +
                                newID.toUtf8() + R"(","payload":"ZK-<id> & co"}])");
    settle();
    EXPECT_EQ(shownCommands(), (QStringList{"home address", "ticket"}));

    // The next start reads back what was stored.
    const QList<VoiceMacro> saved = state->voiceMacros();
    // The page goes before restart(), since it was built on the state that is being replaced.
    page.reset();
    EXPECT_EQ(fixture->restart().voiceMacros(), saved);
}

TEST_F(MacrosPage, EmptyStateUntilTheFirstMacro)
{
    open();
    // isVisible() is true only while the ancestors are shown too, so these checks depend on open()
    // having shown the page.
    EXPECT_TRUE(page->emptyState()->isVisible());
    EXPECT_FALSE(page->list()->isVisible());
    page->addButton()->click();
    fillSheet(QStringLiteral("hi"), QStringLiteral("Hello!"));
    save();
    EXPECT_FALSE(page->emptyState()->isVisible());
    EXPECT_TRUE(page->list()->isVisible());
    EXPECT_EQ(shownCommands(), (QStringList{"hi"}));
    rowButton(0, "deleteMacroButton")->click();
    settle();
    EXPECT_TRUE(page->emptyState()->isVisible());
    // Deleting the last macro stores an empty array; the key does not disappear.
    EXPECT_EQ(storedJSON(), "[]");
}

// One pair of field contents with the expected verdict; the name becomes part of the test's name.
struct SaveRuleCase {
    const char* name;
    QString command;
    QString payload;
    bool enabled;
};

// GoogleTest finds this overload by argument lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const SaveRuleCase& c, std::ostream* os)
{
    *os << c.name;
}

class MacroSaveRule : public ::testing::TestWithParam<SaveRuleCase> {};

// Checks the rule twice for each case: through the button's enabled state and through Return,
// which must not get round it.
TEST_P(MacroSaveRule, SaveIsEnabledOnlyForACommandAndAPayload)
{
    const SaveRuleCase& c = GetParam();
    SettingsWindowFixture fixture;
    AppState& state = fixture.make();
    // Without a macro to edit the sheet adds a new one, so an accepted save takes the empty list
    // to one entry.
    VoiceMacroEditorView sheet(state, std::nullopt);
    sheet.show();
    sheet.commandField()->setText(c.command);
    sheet.payloadEditor()->setPlainText(c.payload);
    EXPECT_EQ(sheet.saveButton()->isEnabled(), c.enabled);
    // Return in the command field saves only what the button would.
    QTest::keyClick(sheet.commandField(), Qt::Key_Return);
    EXPECT_EQ(state.voiceMacros().size(), c.enabled ? 1 : 0);
}

// Only the command is trimmed before it is judged: three spaces as a command are refused, while
// three spaces or one line break as a payload are accepted. The last argument turns the case names
// into test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Macros, MacroSaveRule,
    ::testing::Values(SaveRuleCase{"both", "hi", "Hello", true}, SaveRuleCase{"blankCommand", "   ", "Hello", false},
                      SaveRuleCase{"lineBreakCommand", "\n", "Hello", false},
                      SaveRuleCase{"emptyPayload", "hi", "", false},
                      SaveRuleCase{"spacesPayloadCounts", "hi", "   ", true},
                      SaveRuleCase{"lineBreakPayloadCounts", "hi", "\n", true}, SaveRuleCase{"neither", "", "", false}),
    [](const ::testing::TestParamInfo<SaveRuleCase>& info) { return std::string(info.param.name); });

// Walks one page through an edit that is cancelled, an edit that is dismissed and an add, to show
// that nothing of an earlier edit stays behind.
TEST_F(MacrosPage, SheetStatesAddEditCancelAndDismiss)
{
    open({VoiceMacro{firstID, "sign off", "Best regards,\nAnna"}});
    rowButton(0, "editMacroButton")->click();
    ASSERT_TRUE(page->editor());
    EXPECT_TRUE(page->showingAddMacro());
    // The page remembers the whole macro being edited, not just its row, and an empty optional
    // stands for no edit.
    EXPECT_EQ(page->editingMacro(), state->voiceMacros().first());
    EXPECT_EQ(page->editor()->titleLabel()->text(), QStringLiteral("Изменить макрос"));
    EXPECT_EQ(page->editor()->commandField()->text(), QStringLiteral("sign off"));
    EXPECT_EQ(page->editor()->payloadEditor()->toPlainText(), QStringLiteral("Best regards,\nAnna"));

    // The field is changed before Cancel, so the later check on the stored command would notice a
    // sheet that writes while the user types.
    page->editor()->commandField()->setText(QStringLiteral("changed"));
    page->editor()->cancelButton()->click();
    settle();
    EXPECT_FALSE(page->editor());
    EXPECT_FALSE(page->showingAddMacro());
    EXPECT_EQ(page->editingMacro(), std::nullopt);
    EXPECT_EQ(state->voiceMacros().first().command, QStringLiteral("sign off")) << "cancel changes nothing";

    // Dismissed another way (Escape) after an edit was opened: the next add is empty.
    rowButton(0, "editMacroButton")->click();
    ASSERT_TRUE(page->editor());
    // Escape bypasses the Cancel button, so the page has to clear its editing state on this path
    // as well.
    QTest::keyClick(page->editor(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(page->showingAddMacro());
    EXPECT_EQ(page->editingMacro(), std::nullopt);

    page->addButton()->click();
    ASSERT_TRUE(page->editor());
    EXPECT_EQ(page->editor()->titleLabel()->text(), QStringLiteral("Добавить макрос"));
    // Empty fields and the add title prove that the dismissed edit of "sign off" was forgotten.
    // Otherwise this add would overwrite that macro.
    EXPECT_EQ(page->editor()->commandField()->text(), QString());
    EXPECT_EQ(page->editor()->payloadEditor()->toPlainText(), QString());
    EXPECT_FALSE(page->editor()->saveButton()->isEnabled());
}

// The save looks for the macro by id. When the id is gone from the list, the edited macro is
// appended and the user's text is not lost.
TEST_F(MacrosPage, SavingAnEditOfAMacroRemovedMeanwhileAppendsItWithItsID)
{
    open({VoiceMacro{firstID, "one", "1"}, VoiceMacro{secondID, "two", "2"}});
    rowButton(0, "editMacroButton")->click();
    // Removed elsewhere while the sheet is open.
    state->setVoiceMacros({state->voiceMacros().at(1)});
    fillSheet(QStringLiteral("one again"), QStringLiteral("1"));
    save();
    // The list held "two" alone when the save came, so "one again" lands behind it under its old
    // id and not back in its former first place.
    ASSERT_EQ(state->voiceMacros().size(), 2);
    EXPECT_EQ(state->voiceMacros().at(0).id, secondID);
    EXPECT_EQ(state->voiceMacros().at(1), (VoiceMacro{firstID, "one again", "1"}));
    EXPECT_EQ(shownCommands(), (QStringList{"two", "one again"}));
}

TEST_F(MacrosPage, APayloadRowShowsAtMostTwoLines)
{
    open({VoiceMacro{firstID, "long", "first line\nsecond line\nthird line\nfourth line"}});
    const auto* payload = page->rows().first()->findChild<QLabel*>(QStringLiteral("macroPayload"));
    ASSERT_TRUE(payload);
    EXPECT_TRUE(payload->text().startsWith(QStringLiteral("first line\nsecond line"))) << payload->text().toStdString();
    // One line break means two lines. The four-line payload is cut in the row's label alone, as
    // the editor check below shows.
    EXPECT_EQ(payload->text().count(QLatin1Char('\n')), 1);
    EXPECT_FALSE(payload->text().contains(QStringLiteral("third")));
    rowButton(0, "editMacroButton")->click();
    EXPECT_EQ(page->editor()->payloadEditor()->toPlainText(),
              QStringLiteral("first line\nsecond line\nthird line\nfourth line"))
        << "the editor shows it whole";
}

// What the next dictation's processing step gives for a transcript.
TranscriptProcessingResult process(AppState& state, const QString& transcript)
{
    // No provider key: a transcript that matches no macro comes back unchanged.
    auto service = std::make_shared<const PostProcessingService>(QString());
    // Stays empty until the callback runs, so the wait below can tell a result that has not
    // arrived from a default one.
    std::optional<TranscriptProcessingResult> result;
    AppContext context;
    context.currentActivity = QStringLiteral("Writing an e-mail.");
    state.processTranscript(transcript, SessionIntent::dictation(), context, service, QString(), QString(), QString(),
                            [&](TranscriptProcessingResult r) { result = std::move(r); });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
    // After a timeout the optional is empty, and the default result lets the caller's own checks
    // fail without an exception.
    return result.value_or(TranscriptProcessingResult{});
}

TEST_F(MacrosPage, TheNextDictationUsesTheMacrosMadeHere)
{
    open();
    // With no macros this outcome means the transcript took the ordinary path. The same check
    // serves at the end, after the delete.
    EXPECT_EQ(process(*state, QStringLiteral("Sign off.")).outcome.kind(),
              TranscriptProcessingOutcome::Kind::postProcessingSucceeded);

    page->addButton()->click();
    fillSheet(QStringLiteral(" Sign off \n"), QStringLiteral("Best,\n  Anna "));
    save();
    // The stored command is "Sign off" after trimming, yet "sign off." matches: letter case and
    // the closing full stop do not count.
    TranscriptProcessingResult matched = process(*state, QStringLiteral("sign off."));
    // The payload replaces the transcript as it was typed, including the indented second line and
    // the trailing space.
    EXPECT_EQ(matched.finalTranscript, QStringLiteral("Best,\n  Anna "));
    EXPECT_EQ(matched.outcome, TranscriptProcessingOutcome::voiceMacro(QStringLiteral("Sign off")));

    // Changed here, the old command no longer matches and the new one does.
    rowButton(0, "editMacroButton")->click();
    fillSheet(QStringLiteral("wrap up"), QStringLiteral("Cheers"));
    save();
    // The old command now falls through to ordinary processing and comes back unchanged, full stop
    // included. "Wrap up!" matches "wrap up" by the same loose comparison as before.
    EXPECT_EQ(process(*state, QStringLiteral("sign off.")).finalTranscript, QStringLiteral("sign off."));
    EXPECT_EQ(process(*state, QStringLiteral("Wrap up!")).finalTranscript, QStringLiteral("Cheers"));

    // And after the next start, from what was stored.
    page.reset();
    AppState& restarted = fixture->restart();
    EXPECT_EQ(process(restarted, QStringLiteral("wrap up")).finalTranscript, QStringLiteral("Cheers"));

    // Deleted here, it is gone from the pipeline too.
    state = &restarted;
    page = std::make_unique<VoiceMacrosSettingsView>(restarted);
    page->show();
    settle();
    rowButton(0, "deleteMacroButton")->click();
    // No settle() comes between the click and this call: the delete has to reach the processing
    // step at once.
    EXPECT_EQ(process(restarted, QStringLiteral("wrap up")).outcome.kind(),
              TranscriptProcessingOutcome::Kind::postProcessingSucceeded);
}

} // namespace

namespace {

// "Сохранить" is the prominent button: filled with the accent while it can save, and
// plainly greyed while the save rule refuses.
TEST(VoiceMacroEditorLook, SaveIsProminentAndLooksDisabledWhileRefused)
{
    // The sheet starts with both fields empty, which the save rule refuses, so the disabled look
    // is examined first.
    SettingsWindowFixture fixture;
    AppState& state = fixture.make();
    VoiceMacroEditorView sheet(state, std::nullopt);
    sheet.show();
    settle();
    auto* save = sheet.findChild<QPushButton*>(QStringLiteral("macroSaveButton"));
    ASSERT_TRUE(save);
    // Samples a pixel near the left edge at half height, away from the centred label. It grabs the
    // button anew on each call, so the colour follows the current state.
    auto fill = [&] { return save->grab().toImage().pixelColor(6, save->height() / 2); };
    // Each channel may differ by at most 11, so 100 against 111 counts as equal and 100 against
    // 112 does not. That leaves room for small rendering differences.
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
               std::abs(a.blue() - b.blue()) < 12;
    };
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(near(fill(), ZerbKorvelTheme::accent())) << "refused: not the prominent fill";
    sheet.findChild<QLineEdit*>(QStringLiteral("macroCommandField"))->setText(QStringLiteral("sign off"));
    sheet.findChild<QPlainTextEdit*>(QStringLiteral("macroPayloadEditor"))->setPlainText(QStringLiteral("Best"));
    // The enabled state changes with the text, but the new fill needs a repaint before it can be
    // sampled.
    settle();
    ASSERT_TRUE(save->isEnabled());
    EXPECT_TRUE(near(fill(), ZerbKorvelTheme::accent())) << fill().name().toStdString();
}

} // namespace
