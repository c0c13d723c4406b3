/*
 * Drives the setup window through its six steps and compares its widgets with its state and the
 * app's settings. The tests set permissions on the harness, build the view, move it by clicks and
 * Return or place it on a step through SetupViewTestAccess, then look up child widgets by object
 * name. What the view reads on appearing must be set before it is shown, so some tests build it
 * hidden. Rechecks and countdowns run on the harness scheduler and move with advance, while event
 * loop work is awaited with waitFor. Three short suites at the end check static helpers without a
 * window.
 */
#include "SetupViewFixture.h"

#include "onboarding/HowToRow.h"
#include "onboarding/OverlayStyleOptionRow.h"
#include "onboarding/OverlayStylePreview.h"
#include "shortcuts/ShortcutChoiceCard.h"
#include "shortcuts/ShortcutPresetRow.h"
#include "shortcuts/ShortcutRoleSection.h"

#include <QKeyEvent>
#include <QTest>

#include <optional>

namespace {

using Step = SetupView::SetupStep;
using Action = SetupView::PrimaryButton::Action;
using Mic = Permissions::MicrophoneAuthorization;

// Adds nothing to the fixture but a suite name. GoogleTest builds a fresh object for each TEST_F,
// so members such as the view start anew in every test.
class SetupViewTest : public SetupViewFixture {};

TEST_F(SetupViewTest, ANewWindowStartsAtWelcome)
{
    makeView();
    EXPECT_EQ(step(), Step::welcome);
    // Welcome has no earlier step, so there is nowhere for Back to lead.
    EXPECT_FALSE(child(QStringLiteral("backButton"))->isVisible());
    EXPECT_EQ(primary()->text(), QStringLiteral("Продолжить"));
    EXPECT_TRUE(primary()->isEnabled());
    EXPECT_EQ(SetupView::counterText(step()), QStringLiteral("1 / 6"));
    // The digits are six separate empty strings, not an empty list, so each cell of the code
    // exists before anything is typed.
    EXPECT_EQ(state().codeDigits, QStringList(6, QString()));
    EXPECT_TRUE(state().authEmail.isEmpty());
}

// The raw values run from welcome at 0 through auth, verifyCode, permissions and shortcut to ready
// at 5, and the counter shows the raw value plus one. Stepping past an end stays on that end,
// while converting a number outside 0 to 5 gives nullopt instead of the nearest step.
TEST_F(SetupViewTest, StepArithmeticStopsAtBothEnds)
{
    EXPECT_EQ(SetupView::nextStep(Step::welcome), Step::auth);
    EXPECT_EQ(SetupView::nextStep(Step::shortcut), Step::ready);
    EXPECT_EQ(SetupView::nextStep(Step::ready), Step::ready);
    EXPECT_EQ(SetupView::previousStep(Step::permissions), Step::verifyCode);
    EXPECT_EQ(SetupView::previousStep(Step::welcome), Step::welcome);
    EXPECT_EQ(SetupView::stepFromRawValue(5), Step::ready);
    EXPECT_EQ(SetupView::stepFromRawValue(6), std::nullopt);
    EXPECT_EQ(SetupView::stepFromRawValue(-1), std::nullopt);
    EXPECT_EQ(SetupView::counterText(Step::ready), QStringLiteral("6 / 6"));
}

// The primary slot over every step, both sign-in states and the four permission pairs.
TEST_F(SetupViewTest, PrimarySlotTable)
{
    makeView(/*show=*/false); // hidden: no step's own appear rules interfere
    const QString next = QStringLiteral("Продолжить");
    // Signed out has to come first, because nothing in this test signs the user out again.
    for (const bool signedIn : {false, true}) {
        if (signedIn)
            signIn();
        // Six steps, two sign-in states and four permission pairs make 48 combinations. Running
        // the pairs on steps that ignore them proves that permissions change the button on the
        // permissions step alone.
        for (const Step s : SetupView::totalSteps()) {
            for (const bool mic : {false, true}) {
                for (const bool accessibility : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "step " << int(s) << " signedIn " << signedIn << " mic " << mic
                                                    << " accessibility " << accessibility);
                    // The flags go straight into the view's state, not through the harness, so the
                    // pair under test does not depend on a permission check having run.
                    state().micPermissionGranted = mic;
                    state().accessibilityGranted = accessibility;
                    SetupViewTestAccess::setStep(*view, s);
                    // Direct writes to the state do not pass through the view's own setters, so
                    // the widgets are brought up to date before they are read.
                    view->refresh();
                    // The second member is disabled. On the permissions step it is the one member
                    // that varies: with the microphone granted and accessibility missing, !(true
                    // && false) is true and the button is off.
                    SetupView::PrimaryButton expected;
                    switch (s) {
                    case Step::ready:
                        expected = {QStringLiteral("Начать"), false, true, Action::complete};
                        break;
                    case Step::auth:
                        // Signing in swaps a disabled prompt for an enabled button whose action
                        // jumps over the code step.
                        expected = signedIn ? SetupView::PrimaryButton{next, false, true, Action::skipToPermissions}
                                            : SetupView::PrimaryButton{QStringLiteral("Войди или зарегистрируйся выше"),
                                                                       true, false, Action::none};
                        break;
                    case Step::verifyCode:
                        // The code step's button stays disabled even for a signed-in user, since
                        // entering the code is what moves this step on.
                        expected = {QStringLiteral("Введи код выше"), true, false, Action::none};
                        break;
                    case Step::permissions:
                        expected = {next, !(mic && accessibility), true, Action::next};
                        break;
                    case Step::welcome:
                    case Step::shortcut:
                        expected = {next, false, true, Action::next};
                        break;
                    }
                    // Both the computed description and the real widget are compared, so a correct
                    // result that was not applied to the button still fails.
                    EXPECT_EQ(view->primaryButton(), expected);
                    EXPECT_EQ(primary()->text(), expected.title);
                    EXPECT_EQ(primary()->isEnabled(), !expected.disabled);
                }
            }
        }
    }
}

TEST_F(SetupViewTest, TransitionsOfTheBar)
{
    // Both permissions are granted before the view exists. Otherwise the permissions step would
    // disable its button and the run of Return presses below would stop there.
    harness.permissions.accessibility = true;
    harness.permissions.microphone = Mic::authorized;
    makeView();
    QTest::mouseClick(primary(), Qt::LeftButton);
    EXPECT_EQ(step(), Step::auth);
    EXPECT_EQ(SetupView::counterText(step()), QStringLiteral("2 / 6"));
    // Not signed in: neither the disabled button nor Return moves on.
    QTest::mouseClick(primary(), Qt::LeftButton);
    // The key goes to the view itself, not to the button, so this checks that the window's own
    // Return handling respects the disabled state too.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(step(), Step::auth);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("backButton")), Qt::LeftButton);
    EXPECT_EQ(step(), Step::welcome);

    // Signed in, the auth step offers the jump straight to the permissions.
    signIn();
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(step(), Step::auth);
    EXPECT_EQ(primary()->text(), QStringLiteral("Продолжить"));
    // From auth this press goes to permissions and leaves out the code step, unlike nextStep,
    // which moves one step at a time.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(step(), Step::permissions);
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(step(), Step::shortcut);
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(step(), Step::ready);
    // On the last step Return and the click both run the complete action. The step does not
    // change, so the count of two is what shows that both presses arrived.
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::mouseClick(primary(), Qt::LeftButton);
    EXPECT_EQ(completions, 2) << "every press of the last button completes";
    EXPECT_EQ(step(), Step::ready);

    // Back from the permissions lands on the code step, which sends a signed-in user on.
    SetupViewTestAccess::setStep(*view, Step::permissions);
    // Back does go to verifyCode first, but that step forwards a signed-in user, so the net result
    // is the permissions step again. Without a sign-in the code step sends the user the other way,
    // to auth.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("backButton")), Qt::LeftButton);
    EXPECT_EQ(step(), Step::permissions);
}

TEST_F(SetupViewTest, TheCodeStepSendsAUserWithoutPendingAddressBack)
{
    makeView();
    // The view is shown and no address has been entered, so the step's own appear rule runs at
    // once and the final step is already auth when setStep returns.
    SetupViewTestAccess::setStep(*view, Step::verifyCode);
    EXPECT_EQ(step(), Step::auth);
}

TEST_F(SetupViewTest, AppearReadsInputsAndPermissionsWithoutClearingTheMicrophone)
{
    appState().setApiKey(QStringLiteral("sk-provider"));
    appState().setCustomVocabulary(QStringLiteral("ЗербКорвел"));
    harness.permissions.microphone = Mic::denied;
    harness.permissions.accessibility = false;
    makeView(false);
    // The flag is raised while the window is still hidden, so that showing it is the event that
    // could clear it. The harness reports the microphone as denied at that moment.
    state().micPermissionGranted = true;
    view->show();
    EXPECT_EQ(state().apiKeyInput, QStringLiteral("sk-provider"));
    EXPECT_EQ(state().customVocabularyInput, QStringLiteral("ЗербКорвел"));
    EXPECT_TRUE(state().micPermissionGranted) << "a denied microphone never clears the flag on appear";
    EXPECT_FALSE(state().accessibilityGranted);
    // The prefetch does not start inside show, so the request has to be waited for.
    EXPECT_TRUE(waitFor([this] { return !github.requests().isEmpty(); })) << "the metadata prefetch ran";
}

// The metadata request brings up TLS, which the first frame does not need: it is asked
// for once the window has been painted, and still once per appear.
TEST_F(SetupViewTest, TheMetadataPrefetchWaitsForTheFirstPaint)
{
    // Remembers whether any widget of the watched window has received a paint event. Once set, the
    // flag stays set, and the filter returns false so that every event still reaches its receiver.
    struct PaintSeen : QObject {
        QWidget* window = nullptr;
        bool painted = false;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // An application-wide filter also sees objects that are not widgets. The cast gives
            // null for those, and the check below must come before window() is called.
            auto* widget = qobject_cast<QWidget*>(watched);
            painted = painted || (event->type() == QEvent::Paint && widget && widget->window() == window);
            return false;
        }
    } paints;
    makeView(false);
    paints.window = view.get();
    // Installed on the application, because a filter on the view alone would miss paints of its
    // child widgets. It has to be in place before show, or the first paint could go unseen.
    qApp->installEventFilter(&paints);
    // Three outcomes are kept apart: empty means the cache did not signal, false that it signalled
    // before a paint, and true that it signalled after one. Later signals do not overwrite the
    // first.
    std::optional<bool> paintedWhenAsked;
    QObject::connect(cache.get(), &GitHubMetadataCache::objectWillChange, view.get(), [&] {
        if (!paintedWhenAsked)
            paintedWhenAsked = paints.painted;
    });
    view->show();
    ASSERT_TRUE(waitFor([&] { return !github.requests().isEmpty(); })) << "the metadata prefetch ran";
    // The value is dereferenced below, so an empty one must end the test here.
    ASSERT_TRUE(paintedWhenAsked.has_value());
    EXPECT_TRUE(*paintedWhenAsked) << "the request was started before the window was painted";
    qApp->removeEventFilter(&paints);
}

// A view hidden before its first frame asks for nothing afterwards: its prefetch went with
// it (the cache it was given need not outlive it).
TEST_F(SetupViewTest, AViewHiddenBeforeItsFirstFrameAsksNothingLater)
{
    int changes = 0;
    // The cache is the context object, so the connection does not depend on the view.
    QObject::connect(cache.get(), &GitHubMetadataCache::objectWillChange, cache.get(), [&] { ++changes; });
    makeView(false);
    view->show();
    // The event loop does not run between show and hide, so no frame is painted and the prefetch
    // is still pending when the window goes away.
    view->hide();
    // Nothing signals that a request was not made, so the event loop is given time in which a late
    // one would show up.
    spinFor(1500);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(github.requests().isEmpty());
}

TEST_F(SetupViewTest, PermissionRechecksRunOncePerSecondWhileTheStepIsShown)
{
    harness.permissions.accessibility = false;
    harness.permissions.screenCapture = false;
    harness.permissions.microphone = Mic::authorized;
    makeView();
    SetupViewTestAccess::setStep(*view, Step::permissions);
    // The microphone is granted and accessibility is not, so this button waits for accessibility
    // alone. Screen recording is rechecked as well but does not hold the button back.
    EXPECT_FALSE(primary()->isEnabled());

    harness.permissions.accessibility = true;
    harness.permissions.screenCapture = true;
    // The recheck fires at 1000 ms: after 999 the old answer still stands, and one more
    // millisecond brings the new one.
    harness.scheduler.advance(999);
    EXPECT_FALSE(state().accessibilityGranted);
    harness.scheduler.advance(1);
    EXPECT_TRUE(state().accessibilityGranted);
    EXPECT_TRUE(appState().permissionRequests().hasScreenRecordingPermission());
    EXPECT_TRUE(primary()->isEnabled());
    EXPECT_FALSE(child(QStringLiteral("accessibilityRow"))
                     ->findChild<QWidget*>(QStringLiteral("requestButton"))
                     ->isVisibleTo(view.get()));

    // Withdrawn trust shows at the next tick.
    harness.permissions.accessibility = false;
    // Rechecks go both ways, so a permission taken away in the system settings disables the button
    // again.
    harness.scheduler.advance(1000);
    EXPECT_FALSE(state().accessibilityGranted);
    EXPECT_FALSE(primary()->isEnabled());

    // Away and back: the old timers are gone, one new one per field runs.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("backButton")), Qt::LeftButton);
    SetupViewTestAccess::setStep(*view, Step::permissions);
    // Counted after the step is entered, so checks made on entering do not distort the result. One
    // timer gives three checks in 3000 ms; a leftover second timer would make it six.
    const int checksBefore = harness.permissions.accessibilityChecks;
    harness.scheduler.advance(3000);
    EXPECT_EQ(harness.permissions.accessibilityChecks - checksBefore, 3);

    // Leaving stops them.
    SetupViewTestAccess::setStep(*view, Step::shortcut);
    // Trust is granted after leaving the step, so the flag could turn true only if a recheck were
    // still running.
    harness.permissions.accessibility = true;
    harness.scheduler.advance(5000);
    EXPECT_FALSE(state().accessibilityGranted);
}

TEST_F(SetupViewTest, ClosingTheWindowStopsTheRechecks)
{
    harness.permissions.accessibility = false;
    makeView();
    SetupViewTestAccess::setStep(*view, Step::permissions);
    // Polling runs while the window is open.
    int checksBefore = harness.permissions.accessibilityChecks;
    harness.scheduler.advance(3000);
    ASSERT_EQ(harness.permissions.accessibilityChecks - checksBefore, 3);

    // Hiding leaves the view object alive, so its timers do not end by destruction and must be
    // stopped when the window disappears.
    view->hide();
    harness.permissions.accessibility = true;
    checksBefore = harness.permissions.accessibilityChecks;
    harness.scheduler.advance(3000);
    EXPECT_EQ(harness.permissions.accessibilityChecks, checksBefore);
    EXPECT_FALSE(state().accessibilityGranted);
}

TEST_F(SetupViewTest, TheMicrophoneRequestWritesItsAnswer)
{
    harness.permissions.microphone = Mic::notDetermined;
    harness.permissions.accessibility = true;
    makeView();
    SetupViewTestAccess::setStep(*view, Step::permissions);
    QWidget* row = child(QStringLiteral("microphoneRow"));
    for (const bool answer : {false, true}) {
        // Each round starts undecided, the status in which a press leaves a request open for
        // answerMicrophoneRequest to settle.
        harness.permissions.microphone = Mic::notDetermined;
        QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("requestButton")), Qt::LeftButton);
        harness.permissions.answerMicrophoneRequest(answer);
        ASSERT_TRUE(waitFor([&] { return state().micPermissionGranted == answer; }));
        // Accessibility is already granted, so the button follows the microphone's answer alone.
        EXPECT_EQ(primary()->isEnabled(), answer);
    }
    EXPECT_TRUE(row->findChild<QLabel*>(QStringLiteral("grantedBadge"))->isVisibleTo(view.get()));
}

// "Разрешить" for a microphone the sound server does not give opens nothing on a desktop
// without sound settings: the row says why, and the reason goes once a press gets one.
TEST_F(SetupViewTest, AMicrophoneRequestThatGetsNothingSaysWhy)
{
    harness.permissions.accessibility = true;
    makeView();
    SetupViewTestAccess::setStep(*view, Step::permissions);
    QWidget* row = child(QStringLiteral("microphoneRow"));
    ASSERT_TRUE(row);
    auto* note = row->findChild<QLabel*>(QStringLiteral("permissionNote"));
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->isVisibleTo(view.get())) << "nothing to explain before a press";
    // Each status needs its own explanation. Only a fragment of the sentence is compared, so the
    // rest of the wording may change without touching this table.
    const struct {
        Mic status;
        const char* words;
    } cases[] = {{Mic::restricted, "не отвечает"}, {Mic::denied, "не даёт записывать"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        harness.permissions.microphone = c.status;
        QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("requestButton")), Qt::LeftButton);
        harness.scheduler.advance(0); // the refusal's answer comes on the next turn
        ASSERT_TRUE(waitFor([&] { return note->isVisibleTo(view.get()); }));
        EXPECT_TRUE(note->text().contains(QString::fromUtf8(c.words))) << note->text().toStdString();
        EXPECT_FALSE(state().micPermissionGranted);
    }
    // The same button is pressed once more, now with access available. The press must both set the
    // flag and take away the note left by the denied round.
    harness.permissions.microphone = Mic::authorized;
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("requestButton")), Qt::LeftButton);
    harness.scheduler.advance(0);
    ASSERT_TRUE(waitFor([&] { return state().micPermissionGranted; }));
    EXPECT_FALSE(note->isVisibleTo(view.get()));
}

TEST_F(SetupViewTest, TheCaptureWatchSuspendsOnceAndResumesOnce)
{
    makeView();
    // Monitoring has to be running first, or there would be nothing for a recording to suspend.
    appState().shortcutMonitoring().startHotkeyMonitoring();
    SetupViewTestAccess::setStep(*view, Step::shortcut);
    view->setCapturingHoldShortcut(true);
    EXPECT_TRUE(appState().shortcutMonitoring().isCapturingShortcut());
    // The two recordings overlap here. Capture lasts while either flag is set, so ending the hold
    // recording must not resume monitoring while the toggle one is open.
    view->setCapturingToggleShortcut(true);
    view->setCapturingHoldShortcut(false);
    EXPECT_TRUE(appState().shortcutMonitoring().isCapturingShortcut()) << "still recording the toggle shortcut";
    view->setCapturingToggleShortcut(false);
    EXPECT_FALSE(appState().shortcutMonitoring().isCapturingShortcut());

    // Closing the window mid-recording resumes the monitoring.
    view->setCapturingHoldShortcut(true);
    ASSERT_TRUE(appState().shortcutMonitoring().isCapturingShortcut());
    // The hold flag is not cleared by the test, so hiding the window has to end the capture
    // itself. Otherwise the hotkeys would stay suspended with no window left to release them.
    view->hide();
    EXPECT_FALSE(appState().shortcutMonitoring().isCapturingShortcut());
}

TEST_F(SetupViewTest, ResendCountdownOnTheVirtualClock)
{
    makeView(false);
    view->startResendCooldown();
    // The view stays hidden, so the code step is not left for want of an address. For the same
    // reason visibility is asked with isVisibleTo, since isVisible is false for every child of a
    // hidden window.
    SetupViewTestAccess::setStep(*view, Step::verifyCode);
    auto* countdown = child<QLabel>(QStringLiteral("resendCountdown"));
    auto* link = child<QPushButton>(QStringLiteral("resendCode"));
    EXPECT_EQ(countdown->text(), QStringLiteral("Прислать ещё раз через 30с"));
    EXPECT_FALSE(link->isVisibleTo(view.get()));
    harness.scheduler.advance(1000);
    EXPECT_EQ(state().resendCooldown, 29);
    EXPECT_EQ(countdown->text(), QStringLiteral("Прислать ещё раз через 29с"));
    // With the second already gone, these 29 firings bring the count from 29 to 0, and the link
    // takes the place of the countdown.
    harness.scheduler.advance(29000);
    EXPECT_EQ(state().resendCooldown, 0);
    EXPECT_TRUE(link->isVisibleTo(view.get()));
    // Thirty firings count down to 0 and leave the timer alive. The 31st finds 0, stops the timer
    // and does not go below zero.
    EXPECT_TRUE(state().resendCooldownTimer) << "stops itself one firing later";
    harness.scheduler.advance(1000);
    EXPECT_FALSE(state().resendCooldownTimer);
    harness.scheduler.advance(5000);
    EXPECT_EQ(state().resendCooldown, 0);

    // A second start replaces the running timer: one tick per second, not two.
    view->startResendCooldown();
    harness.scheduler.advance(10000);
    view->startResendCooldown();
    // The first run got to 20 before the restart set 30 again. Three seconds of one timer leave
    // 27; with the old timer still ticking there would be six steps and 24.
    harness.scheduler.advance(3000);
    EXPECT_EQ(state().resendCooldown, 27);
}

TEST_F(SetupViewTest, ShortcutStepValidatesAndStoresTheOverlayChoice)
{
    makeView();
    SetupViewTestAccess::setStep(*view, Step::shortcut);
    auto* compact = child<OverlayStyleOptionRow>(QStringLiteral("compactOverlayOption"));
    auto* card = child<OverlayStyleOptionRow>(QStringLiteral("cardOverlayOption"));
    EXPECT_TRUE(compact->isSelected()) << "no stored choice counts as compact";
    EXPECT_FALSE(card->isSelected());
    QTest::mouseClick(card, Qt::LeftButton);
    // One boolean stores the choice, so picking the card is saved as false.
    EXPECT_EQ(harness.stored().value(QStringLiteral("use_compact_overlay")), QVariant(false));
    EXPECT_TRUE(card->isSelected());
    EXPECT_FALSE(compact->isSelected());
    QTest::mouseClick(compact, Qt::LeftButton);
    // The second click lands on the row that is already selected. It must keep the choice, not
    // flip it back to the card.
    QTest::mouseClick(compact, Qt::LeftButton);
    EXPECT_EQ(harness.stored().value(QStringLiteral("use_compact_overlay")), QVariant(true));

    EXPECT_EQ(view->primaryButton().disabled, false) << "Continue whatever the choice";
}

TEST_F(SetupViewTest, TheEditorsReportChoicesAndConflictsIntoTheFlow)
{
    makeView();
    SetupViewTestAccess::setStep(*view, Step::shortcut);
    auto* holdEditor = child<ShortcutRoleSection>(QStringLiteral("holdEditor"));
    auto* toggleEditor = child<ShortcutRoleSection>(QStringLiteral("toggleEditor"));
    ASSERT_TRUE(holdEditor && toggleEditor);
    // Returns void because the ASSERT macros need that. A missing row leaves this lambda only, not
    // the test, so the failure is reported and the later checks still run.
    const auto click = [](ShortcutRoleSection* editor, const char* row) {
        auto* target = editor->findChild<ShortcutPresetRow*>(QString::fromLatin1(row));
        ASSERT_TRUE(target) << row;
        target->card()->click();
        settle();
    };
    const ShortcutBinding f5 = ShortcutBinding::presetBinding(ShortcutPreset::f5);
    click(toggleEditor, "presetRow_f5");
    ASSERT_EQ(appState().shortcutPreferences().toggleShortcut(), f5);
    // Kept so that a refused choice can be shown to leave the stored shortcut as it was.
    const ShortcutBinding hold = appState().shortcutPreferences().holdShortcut();

    // The hold editor picks the toggle's shortcut: refused, the message under the hold editor only.
    click(holdEditor, "presetRow_f5");
    EXPECT_EQ(state().holdShortcutValidationMessage, QStringLiteral("Hold and tap shortcuts must be distinct."));
    EXPECT_EQ(state().toggleShortcutValidationMessage, std::nullopt);
    EXPECT_EQ(appState().shortcutPreferences().holdShortcut(), hold);
    EXPECT_TRUE(holdEditor->findChild<QWidget*>(QStringLiteral("validationMessage"))->isVisibleTo(view.get()));
    EXPECT_FALSE(toggleEditor->findChild<QWidget*>(QStringLiteral("validationMessage"))->isVisibleTo(view.get()));

    // A good choice clears it.
    click(holdEditor, "disabledRow");
    EXPECT_EQ(appState().shortcutPreferences().holdShortcut(), ShortcutBinding::disabled());
    EXPECT_EQ(state().holdShortcutValidationMessage, std::nullopt);
    EXPECT_FALSE(holdEditor->findChild<QWidget*>(QStringLiteral("validationMessage"))->isVisibleTo(view.get()));
}

TEST_F(SetupViewTest, ReadyRowsFollowTheShortcutsAndEditMode)
{
    makeView();
    SetupViewTestAccess::setStep(*view, Step::ready);
    // Pending updates are settled before reading, because a changed preference rebuilds the rows.
    // Only direct children are taken, so the list holds the card's own rows.
    const auto rows = [this] {
        settle();
        QStringList texts;
        for (HowToRow* row :
             child(QStringLiteral("howToCard"))->findChildren<HowToRow*>(QString(), Qt::FindDirectChildrenOnly))
            texts << row->text();
        return texts;
    };
    const QString clipboard = QStringLiteral("Текст появляется на месте курсора и копируется в буфер");
    // The expected text takes the key name from the current binding, so this test does not depend
    // on which shortcuts are the defaults.
    const QString hold = QStringLiteral("Удерживай **") +
                         appState().shortcutPreferences().holdShortcut().displayName() +
                         QStringLiteral("**, чтобы записать");
    const QString toggle = QStringLiteral("Нажми **") +
                           appState().shortcutPreferences().toggleShortcut().displayName() +
                           QStringLiteral("**, чтобы начать и остановить");
    const QString latch = QStringLiteral("Удерживая, нажми сочетание-переключатель — запись «защёлкнется»");
    ASSERT_TRUE(appState().shortcutPreferences().hasEnabledHoldShortcut() &&
                appState().shortcutPreferences().hasEnabledToggleShortcut());
    EXPECT_EQ(rows(), (QStringList{hold, toggle, latch, clipboard}));

    appState().shortcutPreferences().setCommandModeEnabled(true);
    appState().shortcutPreferences().setCommandModeStyleChecked(CommandModeStyle::automatic);
    // The edit mode row stands fourth, after hold, toggle and latch. QStringList::value gives an
    // empty string when the index is out of range, so a missing row fails the comparison without a
    // crash.
    EXPECT_EQ(rows().value(3), QStringLiteral("Если текст выделен — обычное сочетание преобразует его"));
    appState().shortcutPreferences().setCommandModeStyleChecked(CommandModeStyle::manual);
    appState().shortcutPreferences().setCommandModeManualModifierChecked(CommandModeManualModifier::option);
    EXPECT_EQ(rows().value(3), QStringLiteral("Удерживай **Alt** вместе с обычным сочетанием, чтобы "
                                              "преобразовать выделенный текст"));
    // Edit mode is switched off again, so that the lists below hold nothing but the shortcut rows
    // and the clipboard row.
    appState().shortcutPreferences().setCommandModeEnabled(false);

    // Saved before the role is disabled, because the last case puts the same binding back.
    const ShortcutBinding toggleBinding = appState().shortcutPreferences().toggleShortcut();
    ASSERT_EQ(appState().shortcutPreferences().setShortcut(ShortcutBinding::disabled(), ShortcutRole::toggle),
              std::nullopt);
    // Two rows disappear with the toggle: its own and the latch row, which describes using both
    // shortcuts together.
    EXPECT_EQ(rows(), (QStringList{hold, clipboard}));
    ASSERT_EQ(appState().shortcutPreferences().setShortcut(ShortcutBinding::disabled(), ShortcutRole::hold),
              std::nullopt);
    EXPECT_EQ(rows(), (QStringList{clipboard}));
    ASSERT_EQ(appState().shortcutPreferences().setShortcut(toggleBinding, ShortcutRole::toggle), std::nullopt);
    // The toggle alone brings back its own row but not the latch row, as hold is still disabled.
    EXPECT_EQ(rows(), (QStringList{toggle, clipboard}));
}

TEST(HowToRow, OnlyTheOuterMarkersMakeTheBoldPart)
{
    const auto parts = HowToRow::parse(QStringLiteral("Удерживай **Fn**, чтобы записать"));
    EXPECT_EQ(parts.before, QStringLiteral("Удерживай "));
    EXPECT_EQ(parts.strong, QStringLiteral("Fn"));
    EXPECT_EQ(parts.after, QStringLiteral(", чтобы записать"));
    // Five asterisks stand in a row here. The first two open the bold part, the other three belong
    // to the key name, and the last pair in the text closes it. Closing at the next pair found
    // would cut the name short.
    const auto starred = HowToRow::parse(QStringLiteral("Нажми ***** + F5**, чтобы начать"));
    EXPECT_EQ(starred.strong, QStringLiteral("*** + F5")) << "a key name with asterisks stays as it is";
    EXPECT_EQ(starred.after, QStringLiteral(", чтобы начать"));
    // Text without markers comes back whole in the part before the bold one.
    EXPECT_EQ(HowToRow::parse(QStringLiteral("plain")).before, QStringLiteral("plain"));
}

TEST(OverlayStylePreview, BarHeights)
{
    // The lists are compared whole, so the number of bars counts too: five for the compact style
    // and six for the card.
    EXPECT_EQ(OverlayStylePreview::compactBarHeights(), (QList<qreal>{4, 3, 4, 3, 4}));
    EXPECT_EQ(OverlayStylePreview::cardBarHeights(), (QList<qreal>{4, 7, 5, 8, 5, 4}));
}

TEST(SetupViewLinks, OnlyWebAddressesAreOpened)
{
    // Local files, scripts, settings schemes, FTP and an empty address must all be refused with
    // false. The repository address below is compared by its scheme and not passed to openURL, so
    // the test does not launch a browser.
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "x-settings:privacy", "", "ftp://a/b"})
        EXPECT_FALSE(SetupView::openURL(QUrl(QString::fromLatin1(refused)))) << refused;
    EXPECT_TRUE(SetupView::zerbkorvelRepoURL().scheme() == QLatin1String("https"));
}

} // namespace
