/*
 * Checks how key presses become a shortcut, first at the backend that intercepts them and then at
 * the row that turns them into a binding. Keys are sent to a text field in a separate window, so
 * the tests can see both what the capture reported and whether a key leaked through to the field
 * or to an application action. The row first holds the keys as a candidate and hands it to a
 * callback once a save key follows. The harness collects what the callbacks deliver, and the tests
 * compare that with what the row displays.
 */
#include "shortcuts/LocalShortcutCaptureBackend.h"
#include "shortcuts/ShortcutCaptureRow.h"
#include "shortcuts/ShortcutChoiceCard.h"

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
void sendKey(QWidget* target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = {},
             quint32 keySymbol = 0, const QString& text = {}, bool autoRepeat = false)
{
    // Qt offers a key press as a ShortcutOverride before the KeyPress itself, so a capture has to
    // deal with both; a release has no such forerunner.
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

// Passed as the native virtual key of an event, since Qt::Key_Alt and Qt::Key_Shift are the same
// for both sides.
constexpr quint32 xkAltR = 0xffea, xkShiftL = 0xffe1, xkSuperL = 0xffeb;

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
        // An action's shortcut works only once the action is added to a widget; being a child of
        // the window is not enough.
        window.addAction(quit);
        QObject::connect(quit, &QAction::triggered, [this] { ++quitTriggered; });
        window.show();
        window.activateWindow();
        field->setFocus();
        (void)QTest::qWaitForWindowExposed(&window);
    }
};

// Stands in for the row's owner: it keeps the capturing flag that the row reads and sets through
// two lambdas, and lists the bindings handed out by the other two. The lambdas hold this, so a
// harness must stay where it was built.
struct RowHarness {
    bool capturing = false;
    QList<ShortcutBinding> saved, captured;
    // Declared last so that it is destroyed first, while the flag and the lists its callbacks
    // write to still exist.
    std::unique_ptr<ShortcutCaptureRow> row;
    explicit RowHarness(std::optional<ShortcutBinding> savedBinding = std::nullopt)
    {
        row = std::make_unique<ShortcutCaptureRow>(
            savedBinding, false, ShortcutCaptureFlag{[this] { return capturing; }, [this](bool v) { capturing = v; }},
            [this](const ShortcutBinding& b) { saved << b; }, [this](const ShortcutBinding& b) { captured << b; });
        row->show();
    }
    ShortcutChoiceCard* card() const { return row->findChild<ShortcutChoiceCard*>("captureCard"); }
    QPushButton* button(const char* name) const { return row->findChild<QPushButton*>(name); }
};

} // namespace

TEST(ShortcutCaptureTest, CapturedKeysReachNoTextFieldOrAction)
{
    TypingWindow w;
    QTest::keyClick(w.field, Qt::Key_X);
    QTest::keyClick(w.field, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(w.field->text(), QStringLiteral("x"));
    ASSERT_EQ(w.quitTriggered, 1) << "the action must work outside a capture for this test to mean anything";

    LocalShortcutCaptureBackend backend;
    QList<ShortcutInputEvent> inputs;
    QList<CapturedKeyEvent> keyDowns;
    backend.onInputEvent = [&](const ShortcutInputEvent& e) { inputs << e; };
    backend.onKeyDownEvent = [&](const CapturedKeyEvent& e) { keyDowns << e; };
    backend.start();
    QTest::keyClick(w.field, Qt::Key_A);
    QTest::keyClick(w.field, Qt::Key_Q, Qt::ControlModifier);
    // Caps Lock is swallowed without a key-down report, which is why two reports are expected
    // below and not three.
    sendKey(w.field, QEvent::KeyPress, Qt::Key_CapsLock);
    EXPECT_EQ(w.field->text(), QStringLiteral("x"));
    EXPECT_EQ(w.quitTriggered, 1);
    ASSERT_EQ(keyDowns.size(), 2);
    // Zero is the code of the A key, so it cannot double as a marker for no key.
    EXPECT_EQ(keyDowns[0].keyCode, VirtualKeyCode{0});
    EXPECT_EQ(keyDowns[0].charactersIgnoringModifiers, QStringLiteral("a"));
    EXPECT_EQ(keyDowns[1].keyCode, VirtualKeyCode{12});
    // Control held before the capture shows in the press's snapshot, as the left key.
    const auto snapshot = std::find_if(inputs.rbegin(), inputs.rend(), [](const ShortcutInputEvent& e) {
        return e.type == ShortcutInputEvent::Type::modifierSnapshot;
    });
    ASSERT_NE(snapshot, inputs.rend());
    EXPECT_EQ(snapshot->modifierKeyCodes, VirtualKeyCodeSet{VirtualKey::leftControl});

    backend.stop();
    QTest::keyClick(w.field, Qt::Key_B);
    // The text goes from x to xb, so the captured a is dropped for good and not handed on after
    // the stop.
    EXPECT_EQ(w.field->text(), QStringLiteral("xb"));
}

// Four key events give six inputs, because a press of an ordinary key is preceded by a snapshot of
// the modifiers held, while a modifier's own press or release is reported alone.
TEST(ShortcutCaptureTest, SidesOfModifiersAndAutoRepeat)
{
    TypingWindow w;
    LocalShortcutCaptureBackend backend;
    QList<ShortcutInputEvent> inputs;
    backend.onInputEvent = [&](const ShortcutInputEvent& e) { inputs << e; };
    backend.start();
    sendKey(w.field, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, xkAltR);
    // Qt::AltModifier names no side and the symbol is zero here, so the right Option in the
    // snapshot has to come from the earlier press of Alt.
    sendKey(w.field, QEvent::KeyPress, Qt::Key_K, Qt::AltModifier, 0, "k");
    sendKey(w.field, QEvent::KeyPress, Qt::Key_K, Qt::AltModifier, 0, "k", true);
    sendKey(w.field, QEvent::KeyRelease, Qt::Key_Alt, {}, xkAltR);
    const QList<ShortcutInputEvent> expected = {
        ShortcutInputEvent::modifierChanged(VirtualKey::rightOption, true),
        ShortcutInputEvent::modifierSnapshot({VirtualKey::rightOption}),
        ShortcutInputEvent::keyChanged(VirtualKey::k, true, false),
        ShortcutInputEvent::modifierSnapshot({VirtualKey::rightOption}),
        ShortcutInputEvent::keyChanged(VirtualKey::k, true, true),
        ShortcutInputEvent::modifierChanged(VirtualKey::rightOption, false),
    };
    EXPECT_EQ(inputs, expected);
}

// The keys go to the typing window and not to the row, so the row must pick them up although the
// focus is elsewhere. Each script leaves a candidate on display, and a tap of Return then applies
// it.
TEST(ShortcutCaptureTest, RowRecordsCandidatesAndSaveKeysApplyThem)
{
    TypingWindow w;
    struct Script {
        const char* name;
        std::function<void(QWidget*)> keys;
        QString candidateName;
    };
    // A modifier on its own is the candidate by the time it is released, whereas the command
    // combination needs no release: the press of K completes it. Escape counts as an ordinary key
    // as long as there is no candidate to save.
    const QList<Script> scripts = {
        {"right option alone",
         [](QWidget* t) {
             sendKey(t, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, xkAltR);
             sendKey(t, QEvent::KeyRelease, Qt::Key_Alt, {}, xkAltR);
         },
         QStringLiteral("Right Alt")},
        {"command shift K",
         [](QWidget* t) {
             sendKey(t, QEvent::KeyPress, Qt::Key_Super_L, Qt::MetaModifier, xkSuperL);
             sendKey(t, QEvent::KeyPress, Qt::Key_Shift, Qt::MetaModifier | Qt::ShiftModifier, xkShiftL);
             sendKey(t, QEvent::KeyPress, Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier, 0, "K");
         },
         QStringLiteral("Super + Shift + K")},
        {"escape first becomes the candidate", [](QWidget* t) { tap(t, Qt::Key_Escape); }, QStringLiteral("Esc")},
    };
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.name);
        RowHarness h;
        h.button("recordButton")->click();
        ASSERT_TRUE(h.capturing);
        EXPECT_EQ(h.row->displayedBindingSubtitle(), QStringLiteral("Recording shortcut…"));
        s.keys(w.field);
        ASSERT_TRUE(h.row->currentBinding());
        EXPECT_EQ(h.row->displayedBindingName(), s.candidateName);
        EXPECT_EQ(h.row->displayedBindingSubtitle(), QStringLiteral("Recorded shortcut"));
        EXPECT_TRUE(h.row->displayedBindingUsesMonospace());
        EXPECT_EQ(h.row->findChild<QLabel*>("captureHintText")->text(), QStringLiteral("Press Esc or Enter to save."));
        // A candidate is only a proposal; the callback must stay silent until a save key arrives.
        EXPECT_TRUE(h.captured.isEmpty());
        tap(w.field, Qt::Key_Return);
        ASSERT_EQ(h.captured.size(), 1);
        EXPECT_EQ(h.captured[0].displayName(), s.candidateName);
        EXPECT_FALSE(h.capturing);
        EXPECT_FALSE(h.row->isRecording());
        EXPECT_TRUE(w.field->text().isEmpty());
    }
}

// Covers ways a recording can end without a new binding, then what the card does once a binding is
// saved. The inner block destroys the first row before the second is made.
TEST(ShortcutCaptureTest, RowEndsWithoutEffectAndTheCardAppliesTheSavedShortcut)
{
    TypingWindow w;
    {
        RowHarness h;
        EXPECT_EQ(h.row->displayedBindingName(), QStringLiteral("Custom Shortcut"));
        EXPECT_EQ(h.row->displayedBindingSubtitle(), QStringLiteral("Record any key combo."));
        EXPECT_EQ(h.card()->symbol(), QStringLiteral("plus.circle"));
        h.card()->click(); // no saved shortcut: starts recording
        EXPECT_TRUE(h.row->isRecording());
        h.button("recordButton")->click(); // "Done" with nothing recognised
        EXPECT_FALSE(h.row->isRecording());
        EXPECT_FALSE(h.capturing);
        EXPECT_TRUE(h.captured.isEmpty());
        EXPECT_TRUE(h.saved.isEmpty());

        // Holding Return records it on the first press and applies it on the first repeat.
        h.row->startCapture();
        // sendKey delivers this press as two events, ShortcutOverride and KeyPress. They must
        // count as one, or the second would already act as the save key.
        sendKey(w.field, QEvent::KeyPress, Qt::Key_Return);
        EXPECT_TRUE(h.captured.isEmpty());
        sendKey(w.field, QEvent::KeyPress, Qt::Key_Return, {}, 0, {}, true);
        ASSERT_EQ(h.captured.size(), 1);
        EXPECT_EQ(h.captured[0].keyDisplay, QStringLiteral("↩"));

        // Cancel drops the candidate; hiding the row ends a recording too.
        h.row->startCapture();
        tap(w.field, Qt::Key_F6);
        h.button("cancelButton")->click();
        EXPECT_EQ(h.captured.size(), 1);
        h.row->startCapture();
        h.row->hide();
        EXPECT_FALSE(h.capturing);
        EXPECT_FALSE(h.row->isRecording());
    }
    const ShortcutBinding savedBinding = ShortcutBinding::presetBinding(ShortcutPreset::f5).withAddedModifiers(
        ShortcutModifiers::control());
    RowHarness h(ShortcutBinding(savedBinding.keyCode, "F5", savedBinding.modifiers, ShortcutBindingKind::key,
                                 std::nullopt, std::nullopt));
    EXPECT_EQ(h.row->displayedBindingSubtitle(), QStringLiteral("Saved custom shortcut"));
    EXPECT_EQ(h.card()->symbol(), QStringLiteral("circle"));
    // With a saved shortcut the card applies it at once instead of starting a recording.
    h.card()->click();
    EXPECT_FALSE(h.row->isRecording());
    ASSERT_EQ(h.saved.size(), 1);
    EXPECT_EQ(h.saved[0].displayName(), QStringLiteral("Ctrl + F5"));
}

