/*
 * Drives the shortcut editor through its own widgets, by clicking rows and sending keys, and
 * checks the outcome in the widgets, the application state and the stored settings. A choice made
 * in one role's section either becomes that role's shortcut in the state or is turned down with a
 * message in that section. Custom shortcuts take the longer way of a recording, and the editor
 * reports through a callback whether a capture is running. The harness makes the state before the
 * editor, because the editor is built on a reference to it.
 */
#include "shortcuts/DictationShortcutEditor.h"
#include "shortcuts/ShortcutCaptureRow.h"
#include "shortcuts/ShortcutChoiceCard.h"
#include "shortcuts/ShortcutPresetRow.h"
#include "shortcuts/ShortcutRoleSection.h"

#include "support/AppStateHarness.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Sends a key event the way the platform would, to the focused widget (QTest's helpers
// cannot set the native key symbol that tells left and right modifiers apart).
void sendKey(QWidget* target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = {}, quint32 keySymbol = 0,
             const QString& text = {}, bool autoRepeat = false)
{
    // A press goes out twice, first as the ShortcutOverride that Qt sends ahead of it, so the
    // recorder meets the same pair as in real typing.
    if (type == QEvent::KeyPress) {
        QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, 0, keySymbol, 0, text, autoRepeat);
        QApplication::sendEvent(target, &override);
    }
    QKeyEvent event(type, key, modifiers, 0, keySymbol, 0, text, autoRepeat);
    QApplication::sendEvent(target, &event);
}

void tap(QWidget* target, int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
{
    sendKey(target, QEvent::KeyPress, key, modifiers, 0, text);
    sendKey(target, QEvent::KeyRelease, key, modifiers, 0, text);
}

// A window with a text field that holds the focus and an application-wide action.
struct TypingWindow {
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    QAction* quit = new QAction(&window);
    int quitTriggered = 0;
    TypingWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        quit->setShortcutContext(Qt::ApplicationShortcut);
        window.addAction(quit);
        QObject::connect(quit, &QAction::triggered, [this] { ++quitTriggered; });
        window.show();
        window.activateWindow();
        field->setFocus();
        (void)QTest::qWaitForWindowExposed(&window);
    }
};

} // namespace

namespace {
// The editor is declared last and so destroyed first, while the state it was given and the list
// its callback writes to are still there.
struct EditorHarness {
    AppStateHarness app;
    QList<bool> captureReports;
    std::unique_ptr<DictationShortcutEditor> editor;
    explicit EditorHarness(bool intro = true)
    {
        app.make();
        editor = std::make_unique<DictationShortcutEditor>(*app.state, intro, [this](bool c) { captureReports << c; });
        editor->show();
    }
    QWidget* child(const char* name) const { return editor->findChild<QWidget*>(name); }
    ShortcutRoleSection* section(ShortcutRole role) const { return editor->section(role); }
    // Clicks the card of a preset or disabled row, as a user would. The row name must exist in
    // that section, because the lookup result is used unchecked. Pending events are then
    // processed, so queued updates are in place before the caller checks.
    void choose(ShortcutRole role, const char* rowName) const
    {
        section(role)->findChild<ShortcutPresetRow*>(rowName)->card()->click();
        QCoreApplication::processEvents();
    }
    // Gives the text only if the message can be seen. isVisible is false while a parent is hidden,
    // so a hidden editor yields an empty string whatever the label says.
    QString message(ShortcutRole role) const
    {
        auto* m = section(role)->findChild<QWidget*>("validationMessage");
        return m->isVisible() ? section(role)->findChild<QLabel*>("validationMessageText")->text() : QString();
    }
};
} // namespace

// The default hold shortcut is the fn preset, so choosing fn for the toggle is a clash. The
// refusal must show in the toggle section alone and leave the stored toggle as it was.
TEST(ShortcutEditorTest, MessagesStayWithTheirRole)
{
    EditorHarness h;
    // The toggle role may not take the hold shortcut's very binding.
    h.choose(ShortcutRole::toggle, "presetRow_fn");
    EXPECT_EQ(h.message(ShortcutRole::toggle), QStringLiteral("Hold and tap shortcuts must be distinct."));
    EXPECT_EQ(h.message(ShortcutRole::hold), QString());
    EXPECT_EQ(h.app.state->shortcutPreferences().toggleShortcut(), ShortcutBinding::defaultToggle());

    // An accepted choice in the hold section does not clear the toggle's message; it goes when the
    // toggle itself gets a valid choice.
    h.choose(ShortcutRole::hold, "presetRow_fn");
    EXPECT_EQ(h.message(ShortcutRole::toggle), QStringLiteral("Hold and tap shortcuts must be distinct."));
    h.choose(ShortcutRole::toggle, "presetRow_f5");
    EXPECT_EQ(h.message(ShortcutRole::toggle), QString());
    EXPECT_TRUE(h.section(ShortcutRole::toggle)->findChild<ShortcutPresetRow*>("presetRow_f5")->isSelected());
    EXPECT_FALSE(h.section(ShortcutRole::toggle)->findChild<ShortcutPresetRow*>("presetRow_fn")->isSelected());
}

TEST(ShortcutEditorTest, ShownAgainStartsWithNoMessages)
{
    EditorHarness h;
    h.choose(ShortcutRole::toggle, "presetRow_fn");
    ASSERT_EQ(h.message(ShortcutRole::toggle), QStringLiteral("Hold and tap shortcuts must be distinct."));
    h.editor->hide();
    h.editor->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.message(ShortcutRole::toggle), QString());
    // The empty text above could also come from a label that is merely hidden, so the editor's own
    // record of the message is checked too.
    EXPECT_FALSE(h.editor->validationMessage(ShortcutRole::toggle));
    // The next rejection is shown again as usual.
    h.choose(ShortcutRole::toggle, "presetRow_fn");
    EXPECT_EQ(h.message(ShortcutRole::toggle), QStringLiteral("Hold and tap shortcuts must be distinct."));
}

TEST(ShortcutEditorTest, BothDisabledWarningFnTipAndIntro)
{
    EditorHarness h;
    EXPECT_TRUE(h.child("introText"));
    EXPECT_FALSE(h.child("bothDisabledWarning")->isVisible());
    // Visible from the start because the default hold shortcut uses fn.
    EXPECT_TRUE(h.child("fnTip")->isVisible());
    h.choose(ShortcutRole::hold, "disabledRow");
    h.choose(ShortcutRole::toggle, "disabledRow");
    EXPECT_TRUE(h.child("bothDisabledWarning")->isVisible());
    EXPECT_FALSE(h.child("fnTip")->isVisible());
    // Both roles are disabled now, and that must not be refused as two equal shortcuts.
    EXPECT_EQ(h.message(ShortcutRole::toggle), QString());
    h.choose(ShortcutRole::toggle, "presetRow_rightOption");
    // One working role is enough to end the warning, but the tip needs a role that uses fn, so
    // right Option does not bring it back.
    EXPECT_FALSE(h.child("bothDisabledWarning")->isVisible());
    EXPECT_FALSE(h.child("fnTip")->isVisible());
    h.choose(ShortcutRole::hold, "presetRow_fn");
    EXPECT_TRUE(h.child("fnTip")->isVisible());

    EditorHarness plain(false);
    EXPECT_FALSE(plain.child("introText"));
}

TEST(ShortcutEditorTest, OneRecorderAtATimeAndCaptureReports)
{
    TypingWindow w;
    EditorHarness h;
    ShortcutCaptureRow* holdRow = h.section(ShortcutRole::hold)->captureRow();
    ShortcutCaptureRow* toggleRow = h.section(ShortcutRole::toggle)->captureRow();
    holdRow->startCapture();
    EXPECT_EQ(h.editor->activeCaptureRole(), ShortcutRole::hold);
    toggleRow->startCapture();
    EXPECT_EQ(h.editor->activeCaptureRole(), ShortcutRole::toggle);
    // The first recorder is stopped, not left running beside the second.
    EXPECT_FALSE(holdRow->isRecording());
    EXPECT_TRUE(toggleRow->isRecording());
    // The handover is reported as a second true with no false in between, so a listener does not
    // take it for the end of capturing.
    EXPECT_EQ(h.captureReports, (QList<bool>{true, true}));
    tap(w.field, Qt::Key_F7);
    tap(w.field, Qt::Key_Return);
    EXPECT_FALSE(h.editor->activeCaptureRole());
    EXPECT_EQ(h.captureReports, (QList<bool>{true, true, false}));
    EXPECT_EQ(h.app.state->shortcutPreferences().toggleShortcut().keyDisplay, QStringLiteral("F7"));
    EXPECT_EQ(h.app.state->shortcutPreferences().holdShortcut(), ShortcutBinding::defaultHold());

    h.editor->hide();
    EXPECT_EQ(h.captureReports.last(), false);
    // Hiding reports false once more although no capture was running, so a listener must cope with
    // the same value twice in a row.
    EXPECT_EQ(h.captureReports.size(), 4);
}

// The default toggle shortcut is Super held with Menu: none of the preset rows, so the
// custom row shows it as the one chosen; the hold section keeps its preset row.
TEST(ShortcutEditorTest, EverySectionMarksTheShortcutInForce)
{
    EditorHarness h;
    ASSERT_EQ(h.app.state->shortcutPreferences().toggleShortcut(), ShortcutBinding::defaultToggle());
    ShortcutRoleSection* toggle = h.section(ShortcutRole::toggle);
    const auto selectedRows = [](ShortcutRoleSection* section) {
        QStringList names;
        for (const ShortcutChoiceCard* card : section->findChildren<ShortcutChoiceCard*>())
            if (card->isSelected())
                names << (card->parentWidget() ? card->parentWidget()->objectName() : QString()) + "/" +
                             card->objectName();
        return names;
    };
    const QStringList marked = selectedRows(toggle);
    // A count of one together with the check on the capture card means that no other row is
    // marked.
    EXPECT_EQ(marked.size(), 1) << marked.join(", ").toStdString();
    EXPECT_TRUE(toggle->captureRow()->findChild<ShortcutChoiceCard*>("captureCard")->isSelected());
    EXPECT_EQ(toggle->captureRow()->displayedBindingName(), ShortcutBinding::defaultToggle().displayName());
    EXPECT_FALSE(toggle->findChild<ShortcutPresetRow*>("presetRow_fn")->isSelected());
    EXPECT_EQ(selectedRows(h.section(ShortcutRole::hold)).size(), 1);
    EXPECT_TRUE(h.section(ShortcutRole::hold)->findChild<ShortcutPresetRow*>("presetRow_fn")->isSelected());
}

TEST(ShortcutEditorTest, RecordsAndStoresACustomShortcut)
{
    TypingWindow w;
    EditorHarness h;
    ShortcutRoleSection* hold = h.section(ShortcutRole::hold);
    hold->findChild<QPushButton*>("recordButton")->click();
    sendKey(w.field, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    sendKey(w.field, QEvent::KeyPress, Qt::Key_F6, Qt::ControlModifier);
    // The releases must not disturb the candidate: it stays Ctrl + F6 and does not shrink to
    // Control alone before Return saves it.
    sendKey(w.field, QEvent::KeyRelease, Qt::Key_F6, Qt::ControlModifier);
    sendKey(w.field, QEvent::KeyRelease, Qt::Key_Control, {});
    tap(w.field, Qt::Key_Return);
    QCoreApplication::processEvents();

    const ShortcutBinding& stored = h.app.state->shortcutPreferences().holdShortcut();
    EXPECT_EQ(stored.displayName(), QStringLiteral("Ctrl + F6"));
    EXPECT_TRUE(stored.isCustom());
    // The recorded binding is both the shortcut in force and the role's saved custom one, and the
    // two must agree.
    EXPECT_EQ(h.app.state->shortcutPreferences().savedCustomShortcut(ShortcutRole::hold), stored);
    // Read back from the stored settings and parsed, so the comparison covers the JSON form as
    // well as the state in memory.
    const auto persisted = ShortcutBinding::fromJson(h.app.stored().value("hold_shortcut").toByteArray());
    ASSERT_TRUE(persisted.ok());
    EXPECT_EQ(persisted.value(), stored);
    EXPECT_TRUE(hold->captureRow()->findChild<ShortcutChoiceCard*>("captureCard")->isSelected());
    EXPECT_EQ(hold->captureRow()->displayedBindingSubtitle(), QStringLiteral("Saved custom shortcut"));
    EXPECT_FALSE(hold->findChild<ShortcutPresetRow*>("presetRow_fn")->isSelected());
    EXPECT_TRUE(w.field->text().isEmpty());
}
