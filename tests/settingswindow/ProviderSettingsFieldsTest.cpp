/*
 * Checks how a provider settings form moves text between its fields, the host's texts and
 * AppState. Tests build a settings window fixture, make the state from it, and then put the form
 * in a real active window, because commits hang on Return and on focus leaving a field. Typing
 * changes only the drafts; the tests then trigger a commit or click a button and compare the
 * field, the state and, in places, the stored preferences. The table-driven test reaches a row's
 * signal and getter through two switch helpers that have to agree on which property belongs to
 * which row.
 */
#include "onboarding/ProviderSettingsFields.h"
#include "ui/BoundText.h"

#include "SettingsWindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using Row = ProviderSettingsFields::Row;

// The form in an active window, with a second field to move the focus to.
// The texts outlive the window: closing it moves the focus out of the form, which commits.
struct FormHost {
    // Members are destroyed in reverse order of declaration, so these must stay above `window` for
    // a commit during its teardown to find them alive.
    BoundText baseURL;
    BoundText transcriptionURL;
    BoundText transcriptionKey;
    QWidget window;
    // Both widgets are children of `window`, which deletes them, so these pointers only observe.
    ProviderSettingsFields* form = nullptr;
    QLineEdit* elsewhere = nullptr;

    // The state must already hold the values a test wants to see, since they are copied into the
    // texts here, once.
    FormHost(AppState& state, bool showsModelDescription = false)
    {
        baseURL.setValue(state.apiBaseURL());
        transcriptionURL.setValue(state.transcriptionAPIURL());
        transcriptionKey.setValue(state.transcriptionAPIKey());
        auto* layout = new QVBoxLayout(&window);
        form = new ProviderSettingsFields(state, baseURL, transcriptionURL, transcriptionKey, showsModelDescription,
                                          &window);
        elsewhere = new QLineEdit(&window);
        layout->addWidget(form);
        layout->addWidget(elsewhere);
        // Qt hands out keyboard focus only inside an active window; without this, setFocus() would
        // send no focus events and nothing would commit on focus loss.
        showActive(window);
    }

    // Replaces the whole text of a row with real key events and leaves the focus in the field, so
    // the text stays a draft until the caller presses Return or moves the focus.
    void type(Row row, const QString& text)
    {
        QLineEdit* field = form->field(row);
        field->setFocus();
        field->selectAll();
        // keyClicks() with an empty string sends no key at all, so emptying the field means
        // deleting the selection.
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }
};

// Counts the assignments of the property a row commits to.
QMetaObject::Connection countAssignments(AppState& state, Row row, int& count)
{
    // Holds the caller's counter by reference, so the connection has to be cut before that counter
    // goes out of scope. It counts signals rather than differences: assigning an equal value still
    // counts if the setter emits.
    auto bump = [&count] { ++count; };
    switch (row) {
    case Row::apiBaseURL:
        return QObject::connect(&state, &AppState::apiBaseURLChanged, bump);
    case Row::postProcessingModel:
        return QObject::connect(&state, &AppState::postProcessingModelChanged, bump);
    case Row::postProcessingFallbackModel:
        return QObject::connect(&state, &AppState::postProcessingFallbackModelChanged, bump);
    case Row::contextModel:
        return QObject::connect(&state, &AppState::contextModelChanged, bump);
    case Row::transcriptionModel:
        return QObject::connect(&state, &AppState::transcriptionModelChanged, bump);
    case Row::transcriptionAPIURL:
        return QObject::connect(&state, &AppState::transcriptionAPIURLChanged, bump);
    case Row::transcriptionAPIKey:
        return QObject::connect(&state, &AppState::transcriptionAPIKeyChanged, bump);
    case Row::realtimeStreamingModel:
        return QObject::connect(&state, &AppState::realtimeStreamingModelChanged, bump);
    }
    return {};
}

// Reads back the property that countAssignments() watches for the same row; a new row needs a case
// in both switches.
QString valueOf(const AppState& state, Row row)
{
    switch (row) {
    case Row::apiBaseURL:
        return state.apiBaseURL();
    case Row::postProcessingModel:
        return state.postProcessingModel();
    case Row::postProcessingFallbackModel:
        return state.postProcessingFallbackModel();
    case Row::contextModel:
        return state.contextModel();
    case Row::transcriptionModel:
        return state.transcriptionModel();
    case Row::transcriptionAPIURL:
        return state.transcriptionAPIURL();
    case Row::transcriptionAPIKey:
        return state.transcriptionAPIKey();
    case Row::realtimeStreamingModel:
        return state.realtimeStreamingModel();
    }
    return {};
}

enum class Trigger { returnKey, focusLoss };

// One table row: what is typed, how it is committed, and the result. Field and state are expected
// separately because a commit also rewrites the visible text.
struct CommitCase {
    const char* name;
    Row row;
    // An absent value only focuses the field, while an empty string erases its text; the two lead
    // to different commits.
    std::optional<QString> typed; // none: left as shown
    Trigger trigger;
    QString expectedField;
    QString expectedValue;
    int expectedAssignments;
};

// Runs each case against a state of its own and counts assignments both before and after the
// trigger.
TEST(ProviderSettingsFields, CommitTable)
{
    const QString defaultBase = PreferenceDefaults::defaultAPIBaseURL();
    // Blank and unchanged input is where the rows differ. Three spaces in the base address become
    // the default and are assigned, count 1, even though the state already held it. Three spaces
    // in the transcription address trim to the empty text already stored, count 0. An untouched
    // model also gives 0, but an emptied one is a real change to the empty text, count 1.
    const CommitCase cases[] = {
        {"blank base address falls back to the default", Row::apiBaseURL, QStringLiteral("   "), Trigger::returnKey,
         defaultBase, defaultBase, 1},
        {"unchanged base address is assigned again", Row::apiBaseURL, std::nullopt, Trigger::returnKey, defaultBase,
         defaultBase, 1},
        {"base address trimmed on focus loss", Row::apiBaseURL, QStringLiteral("  https://llm.example/v1  "),
         Trigger::focusLoss, QStringLiteral("https://llm.example/v1"), QStringLiteral("https://llm.example/v1"), 1},
        {"unchanged model assigns nothing", Row::contextModel, std::nullopt, Trigger::returnKey,
         PreferenceDefaults::defaultContextModel(), PreferenceDefaults::defaultContextModel(), 0},
        {"unchanged model on focus loss assigns nothing", Row::postProcessingFallbackModel, std::nullopt,
         Trigger::focusLoss, PreferenceDefaults::defaultPostProcessingFallbackModel(),
         PreferenceDefaults::defaultPostProcessingFallbackModel(), 0},
        {"model between spaces commits bare", Row::contextModel, QStringLiteral("  my-model  "), Trigger::focusLoss,
         QStringLiteral("my-model"), QStringLiteral("my-model"), 1},
        {"emptied model commits the empty text", Row::transcriptionModel, QString(), Trigger::returnKey, QString(),
         QString(), 1},
        {"post-processing model on Return", Row::postProcessingModel, QStringLiteral(" gpt-x "), Trigger::returnKey,
         QStringLiteral("gpt-x"), QStringLiteral("gpt-x"), 1},
        {"realtime model on focus loss", Row::realtimeStreamingModel, QStringLiteral(" gpt-4o-transcribe "),
         Trigger::focusLoss, QStringLiteral("gpt-4o-transcribe"), QStringLiteral("gpt-4o-transcribe"), 1},
        {"blank transcription address equals the stored empty one", Row::transcriptionAPIURL, QStringLiteral("   "),
         Trigger::returnKey, QString(), QString(), 0},
        {"transcription key trimmed", Row::transcriptionAPIKey, QStringLiteral("  sk-stt  "), Trigger::focusLoss,
         QStringLiteral("sk-stt"), QStringLiteral("sk-stt"), 1},
    };
    for (const CommitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, since the expected defaults and counts assume that no earlier
        // case has changed the state.
        SettingsWindowFixture fixture;
        AppState& state = fixture.make();
        FormHost host(state);
        int assignments = 0;
        // Connected after the form is built, so signals sent during its construction would not be
        // counted.
        const auto connection = countAssignments(state, c.row, assignments);
        // Even an untouched field needs the focus first, otherwise there would be no focus to lose
        // in the second kind of trigger.
        if (c.typed)
            host.type(c.row, *c.typed);
        else
            host.form->field(c.row)->setFocus();
        EXPECT_EQ(assignments, 0) << "nothing is committed per keystroke";
        if (c.trigger == Trigger::returnKey)
            QTest::keyClick(host.form->field(c.row), Qt::Key_Return);
        else
            host.elsewhere->setFocus();
        EXPECT_EQ(host.form->field(c.row)->text(), c.expectedField);
        EXPECT_EQ(valueOf(state, c.row), c.expectedValue);
        EXPECT_EQ(assignments, c.expectedAssignments);
        // The counter is destroyed before `host`, whose closing window can still commit; a live
        // connection would then write to a dead variable.
        QObject::disconnect(connection);
    }
}

// Follows a committed value outwards: into the host's text for an address, and into the stored
// preferences and the context service for a model.
TEST(ProviderSettingsFields, CommittedValuesReachTheHostAndTheStores)
{
    SettingsWindowFixture fixture;
    AppState& state = fixture.make();
    FormHost host(state);
    host.type(Row::apiBaseURL, QStringLiteral(" https://llm.example/v1 "));
    EXPECT_EQ(host.baseURL.value(), QStringLiteral(" https://llm.example/v1 ")) << "typing edits the host's text";
    QTest::keyClick(host.form->field(Row::apiBaseURL), Qt::Key_Return);
    // The host's text had the surrounding spaces a moment ago; the commit writes the trimmed form
    // back into it.
    EXPECT_EQ(host.baseURL.value(), QStringLiteral("https://llm.example/v1"));
    host.type(Row::contextModel, QStringLiteral("ctx-1"));
    host.elsewhere->setFocus();
    EXPECT_EQ(fixture.stored().value(QStringLiteral("context_model")), QStringLiteral("ctx-1"));
    EXPECT_EQ(state.contextService()->contextModel(), QStringLiteral("ctx-1"));
}

TEST(ProviderSettingsFields, ButtonsWriteAtOnceAndFollowTheTypedText)
{
    SettingsWindowFixture fixture;
    AppState& state = fixture.make();
    // Set before the form exists, so the field starts with a non-default model for the button to
    // reset.
    state.setContextModel(QStringLiteral("custom"));
    FormHost host(state);
    ASSERT_EQ(host.form->field(Row::contextModel)->text(), QStringLiteral("custom"));
    // click() does not move the focus, so the write has to come from the button itself and not
    // from a focus-loss commit.
    host.form->button(Row::contextModel)->click();
    EXPECT_EQ(state.contextModel(), PreferenceDefaults::defaultContextModel());
    EXPECT_EQ(host.form->field(Row::contextModel)->text(), PreferenceDefaults::defaultContextModel());

    QPushButton* clear = host.form->button(Row::transcriptionAPIURL);
    // isHidden() reports the button's own flag, whatever the visibility of its parents.
    EXPECT_TRUE(clear->isHidden());
    host.type(Row::transcriptionAPIURL, QStringLiteral(" a "));
    EXPECT_FALSE(clear->isHidden()) << "shown while the typed text has a letter, before any commit";
    EXPECT_EQ(state.transcriptionAPIURL(), QString());
    // Spaces alone count as blank, so the button goes away again although the field is not empty.
    host.type(Row::transcriptionAPIURL, QStringLiteral("   "));
    EXPECT_TRUE(clear->isHidden());

    // State and host text now differ on purpose: the address is stored while the draft still holds
    // three spaces.
    state.setTranscriptionAPIURL(QStringLiteral("https://stt.example/v1"));
    EXPECT_EQ(host.transcriptionURL.value(), QStringLiteral("   ")) << "the form does not load the host's texts";
    // A letter brings the button back; clearing must then empty both the stored address and the
    // draft, and the \"x\" is never committed.
    host.type(Row::transcriptionAPIURL, QStringLiteral("x"));
    clear->click();
    EXPECT_EQ(state.transcriptionAPIURL(), QString());
    EXPECT_EQ(host.transcriptionURL.value(), QString());

    QPushButton* reset = host.form->button(Row::realtimeStreamingModel);
    EXPECT_TRUE(reset->isHidden());
    host.type(Row::realtimeStreamingModel, QStringLiteral("m"));
    EXPECT_FALSE(reset->isHidden());
    reset->click();
    EXPECT_EQ(state.realtimeStreamingModel(), QString());
}

// An outside change reaches a field that is not being edited at once, but must not overwrite text
// under the user's cursor.
TEST(ProviderSettingsFields, DraftsFollowOutsideChangesExceptWhileEdited)
{
    SettingsWindowFixture fixture;
    AppState& state = fixture.make();
    FormHost host(state);
    state.setPostProcessingModel(QStringLiteral("from-elsewhere"));
    EXPECT_EQ(host.form->field(Row::postProcessingModel)->text(), QStringLiteral("from-elsewhere"));

    host.type(Row::contextModel, QStringLiteral("mine"));
    // The field still has the focus here, so the state holds \"outside\" while the draft stays
    // \"mine\" until the focus leaves.
    state.setContextModel(QStringLiteral("outside"));
    EXPECT_EQ(host.form->field(Row::contextModel)->text(), QStringLiteral("mine"));
    host.elsewhere->setFocus();
    EXPECT_EQ(state.contextModel(), QStringLiteral("mine")) << "the user's text wins when focus leaves";

    // Uncommitted drafts are replaced when the form is shown again.
    host.type(Row::transcriptionModel, QStringLiteral("unsaved"));
    host.elsewhere->setFocus();
    host.type(Row::postProcessingModel, QStringLiteral("half-typed"));
    host.form->hide();
    host.form->show();
    EXPECT_EQ(host.form->field(Row::postProcessingModel)->text(), state.postProcessingModel());
}

TEST(ProviderSettingsFields, PickerAndToggleWriteAtOnce)
{
    SettingsWindowFixture fixture;
    AppState& state = fixture.make();
    FormHost host(state);
    QComboBox* picker = host.form->languagePicker();
    ASSERT_EQ(picker->count(), PreferenceDefaults::transcriptionLanguageOptions().size());
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("Язык распознавания"));
    const int russian = picker->findData(QStringLiteral("ru"));
    // findData() gives -1 when no item carries the code, which must not go on as an index.
    ASSERT_GE(russian, 0);
    // activated() stands for a choice by the user; changing the index from code would not emit it.
    Q_EMIT picker->activated(russian);
    EXPECT_EQ(state.transcriptionLanguage(), QStringLiteral("ru"));
    EXPECT_EQ(fixture.stored().value(QStringLiteral("transcription_language")), QStringLiteral("ru"));
    // The first entry stores an empty language code, not its label.
    Q_EMIT picker->activated(0);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Auto-detect"));
    EXPECT_EQ(state.transcriptionLanguage(), QString());

    host.form->streamingToggle()->click();
    EXPECT_TRUE(state.realtimeStreamingEnabled());
    EXPECT_EQ(fixture.stored().value(QStringLiteral("realtime_streaming_enabled")), true);
}

TEST(ProviderSettingsFields, ModelDescriptionIsTheOnlyLineTheFlagChanges)
{
    SettingsWindowFixture fixture;
    AppState& state = fixture.make();
    // Both forms share one state, so the flag is the only difference between them and the label
    // counts may differ by exactly one.
    FormHost without(state, false);
    FormHost with(state, true);
    EXPECT_EQ(without.form->modelDescription(), nullptr);
    ASSERT_NE(with.form->modelDescription(), nullptr);
    EXPECT_EQ(with.form->modelDescription()->text(),
              QStringLiteral("Если используешь другого провайдера — укажи здесь ID его моделей."));
    EXPECT_EQ(with.form->findChildren<QLabel*>().size(), without.form->findChildren<QLabel*>().size() + 1);
}

} // namespace
