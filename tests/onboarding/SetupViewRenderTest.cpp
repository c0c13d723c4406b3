/*
 * Renders the first-run steps to images, stores them as PNG files under ZK_RENDER_DIR and judges
 * them by pixel colour, geometry and layout faults. The pixel tests grab the view, or a step built
 * on its own, and compare chosen points with the theme's colours, so widgets must be shown and
 * their redraws run before the grab. State is often written directly, followed by refresh() or a
 * change of step to bring it onto the screen. The layout test walks whole pages at two window
 * sizes, with long and with empty data, and sums the faults by page until TearDown prints them.
 */
#include "SetupViewFixture.h"

#include "ui/BrandMark.h"
#include "ui/ZerbKorvelTheme.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVariantAnimation>

namespace {

using Step = SetupView::SetupStep;
namespace T = ZerbKorvelTheme;

// Compares red, green and blue separately and ignores alpha. The limit is inclusive: at tolerance
// 12 a red of 100 matches 112 but not 113, and one channel out of range is enough to fail.
bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class SetupViewRenderTest : public SetupViewFixture {
protected:
    // Settles first, so a state change made just before is in the picture. The returned image is
    // the one saved, in device pixels; a name used twice overwrites the earlier file.
    QImage render(const QString& name)
    {
        settle();
        const QImage image = view->grab().toImage();
        QDir().mkpath(QStringLiteral(ZK_RENDER_DIR));
        EXPECT_TRUE(image.save(QStringLiteral(ZK_RENDER_DIR "/") + name + QStringLiteral(".png")));
        return image;
    }

    // For images of something other than the view: the image must be a grab of root, and widget
    // must be root or lie inside it. The point is in the widget's logical pixels and is scaled
    // after mapping, so (10, 4) in root becomes (20, 8) at a pixel ratio of 2.
    static QColor pixelIn(const QImage& image, QWidget* root, QWidget* widget, QPoint local)
    {
        return image.pixelColor(widget->mapTo(root, local) * image.devicePixelRatio());
    }
    void setUseCompact(bool compact) { view->setUseCompactOverlay(compact); }

    // The same lookup for a grab of the whole view, as render() returns it.
    QColor pixelAt(const QImage& image, QWidget* widget, QPoint local) const
    {
        const QPoint p = widget->mapTo(view.get(), local) * image.devicePixelRatio();
        return image.pixelColor(p);
    }

    // The bar as drawn: the primary button's fill and the marked dot of the indicator.
    void checkBar(const QImage& image, Step s)
    {
        QWidget* button = primary();
        // Read near the left end, clear of the centred title, so that the fill and not a letter is
        // sampled. The expected colour follows the button's own enabled state, so this check
        // accepts either state as long as the colour agrees with it.
        const QColor fill = pixelAt(image, button, QPoint(6, button->height() / 2 - 2));
        EXPECT_TRUE(near(fill, button->isEnabled() ? T::ink() : T::muted()))
            << "primary fill " << fill.name().toStdString();
        auto* indicator = child(QStringLiteral("stepIndicator"));
        // The dots are centred in the widget, so the first starts after half the spare width: 102
        // px wide with a hint of 62 gives 20.
        const int left = (indicator->width() - indicator->sizeHint().width()) / 2;
        int x = left;
        // A long primary title covers the indicator, as the bar lays them over each other.
        const QRect buttonArea(button->mapTo(view.get(), QPoint(0, 0)), button->size());
        // Walks the dots from left to right, the marked one 7 px wide and the others 5, with gaps
        // of 6. For a step of value 1 the dots start at offsets 0, 11 and 24, then every 11 px.
        // The step's integer value must therefore equal its position in the indicator.
        for (int i = 0; i < 6; ++i) {
            const bool current = i == int(s);
            const int d = current ? 7 : 5;
            if (buttonArea.contains(indicator->mapTo(view.get(), QPoint(x + d / 2, indicator->height() / 2)))) {
                // A covered dot still takes up its width; without this advance the later dots
                // would be sampled in the wrong places.
                x += d + 6;
                continue;
            }
            const QColor dot = pixelAt(image, indicator, QPoint(x + d / 2, indicator->height() / 2));
            EXPECT_TRUE(near(dot, current ? T::terracottaDeep() : T::hair(), 20))
                << "dot " << i << " " << dot.name().toStdString() << " at " << x << " in " << indicator->width() << "x"
                << indicator->height() << " hint " << indicator->sizeHint().width();
            x += d + 6;
        }
    }
};

TEST_F(SetupViewRenderTest, EveryStepRendersWithItsBar)
{
    // One permission missing and one granted, set before the view exists, so that the permissions
    // step shows both kinds of tile in a single picture.
    harness.permissions.accessibility = false;
    harness.permissions.microphone = Permissions::MicrophoneAuthorization::authorized;
    makeView();
    for (const Step s : {Step::welcome, Step::auth}) {
        SetupViewTestAccess::setStep(*view, s);
        checkBar(render(QStringLiteral("step%1").arg(int(s))), s);
    }
    // The code step is entered after a registration the fake server has accepted. The step is then
    // asserted before rendering, so that checkBar does not judge the bar of some other step.
    bool registered = false;
    session->registerAccount(QStringLiteral("new@example.ru"), QStringLiteral("long enough"),
                             [&registered](CloudResult<void> r) { registered = r.ok(); });
    ASSERT_TRUE(waitFor([&registered] { return registered; }));
    SetupViewTestAccess::setStep(*view, Step::verifyCode);
    ASSERT_EQ(step(), Step::verifyCode);
    checkBar(render(QStringLiteral("step2")), Step::verifyCode);
    for (const Step s : {Step::permissions, Step::shortcut, Step::ready}) {
        SetupViewTestAccess::setStep(*view, s);
        const QImage image = render(QStringLiteral("step%1").arg(int(s)));
        checkBar(image, s);
        if (s == Step::permissions) {
            // Microphone granted: its tile is moss-tinted; accessibility missing: terracotta.
            QWidget* mic = child(QStringLiteral("microphoneRow"));
            QWidget* access = child(QStringLiteral("accessibilityRow"));
            // Sampled 17 px from the row's left end, at half its height, which is on the tile in
            // both rows.
            const QColor micTile = pixelAt(image, mic, QPoint(14 + 3, mic->height() / 2));
            const QColor accessTile = pixelAt(image, access, QPoint(14 + 3, access->height() / 2));
            // Compares the tints with each other instead of with fixed colours. A tile of (200,
            // 210, 190) gives green minus red of 10 and one of (230, 205, 195) gives -25, so the
            // moss tile must come out higher.
            EXPECT_GT(micTile.green() - micTile.red(), accessTile.green() - accessTile.red());
        }
    }
    // Signed in, the auth step's bar offers Continue in ink.
    signIn();
    SetupViewTestAccess::setStep(*view, Step::auth);
    checkBar(render(QStringLiteral("step1_signed_in")), Step::auth);
}

} // namespace

#include "onboarding/OverlayStyleOptionRow.h"
#include "onboarding/SetupLiveTestStep.h"
#include "onboarding/SetupPreferenceStep.h"
#include "onboarding/SetupProviderSettingsSheet.h"
#include "onboarding/SetupShortcutStep.h"
#include "onboarding/WaveformView.h"

namespace {

// Whether any pixel of `area` (in `widget`'s coordinates) of `image` (a grab of `root`) is
// close to `color`.
bool drawsColor(const QImage& image, QWidget* root, QWidget* widget, QRect area, QColor color, int tolerance = 30)
{
    // Scans in logical pixels and scales each point, so at a ratio of 2 one device pixel in four
    // is looked at. bottom() and right() are inclusive, hence <=: an area of height 2 at y = 0
    // covers rows 0 and 1. Points outside the image are skipped, and an empty area gives false.
    const QPoint origin = widget->mapTo(root, QPoint(0, 0));
    const qreal ratio = image.devicePixelRatio();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QPoint p = (origin + QPoint(x, y)) * ratio;
            if (image.rect().contains(p) && near(image.pixelColor(p), color, tolerance))
                return true;
        }
    }
    return false;
}

// Shows a step as a window of its own at a fixed size and returns its grab. The caller keeps
// ownership and may call this again on the same step after changing its state, as the
// transcription test does for its three phases.
QImage renderAlone(QWidget* step, const QString& name)
{
    step->resize(560, 720);
    step->show();
    spinFor(5);
    // Renders show the step at rest: motions under way are run to their ends.
    for (QVariantAnimation* animation : step->findChildren<QVariantAnimation*>()) {
        // An endless animation has a loop count of -1 and no end to jump to, so it is left
        // running. For the others the total time is duration times loops: 200 ms looped 3 times is
        // set to 600 ms, its final frame.
        if (animation->state() == QAbstractAnimation::Running && animation->loopCount() > 0)
            animation->setCurrentTime(animation->duration() * animation->loopCount());
    }
    const QImage image = step->grab().toImage();
    QDir().mkpath(QStringLiteral(ZK_RENDER_DIR));
    EXPECT_TRUE(image.save(QStringLiteral(ZK_RENDER_DIR "/") + name + QStringLiteral(".png")));
    return image;
}

} // namespace

// The long note a sign-out the keyring refused leaves on the sign-in form: wrapped and
// whole, inside the window. (At the minimum size the step as a whole does not fit its
// height yet, with or without a note; that one is only rendered.)
TEST_F(SetupViewRenderTest, TheKeyringNoteAfterASignOutFitsTheForm)
{
    // The store accepts changes during the sign-in and refuses them from the next line on, so the
    // error checked below comes from the logout.
    signIn();
    cloudSecrets.refuseChanges = true;
    bool done = false;
    session->logout([&done] { done = true; });
    ASSERT_TRUE(waitFor([&done] { return done; }));
    ASSERT_TRUE(session->lastError());
    for (const QSize size : {QSize(580, 860), QSize(520, 720)}) {
        SCOPED_TRACE(size.width());
        // Each size gets a new view, while the session and its lastError carry over; the note must
        // therefore appear on a form built after the failure.
        view.reset();
        makeView();
        view->resize(size);
        SetupViewTestAccess::setStep(*view, Step::auth);
        settle();
        QLabel* shown = nullptr;
        // Several labels may share this name, and hidden ones are passed over. isVisibleTo asks
        // whether the label would show whenever the view does.
        for (QLabel* label : SetupViewTestAccess::stepWidget(*view)->findChildren<QLabel*>(QStringLiteral("errorText")))
            if (label->isVisibleTo(view.get()))
                shown = label;
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->text(), *session->lastError());
        EXPECT_TRUE(shown->wordWrap());
        const QRect area(shown->mapTo(view.get(), QPoint(0, 0)), shown->size());
        EXPECT_TRUE(view->rect().contains(area)) << "the note leaves the window";
        if (size.width() == 580) {
            // heightForWidth is the height the wrapped text needs at the label's present width; a
            // smaller label would lose lines.
            EXPECT_GE(shown->height(), shown->heightForWidth(shown->width())) << "the note is cut";
        }
        render(QStringLiteral("auth_keyring_note_%1").arg(size.width()));
    }
}

// Each block builds one step from the view, owns it and destroys it at the closing brace, before
// the view itself goes. Preferences changed in one block stay in force for the later ones, so
// their order matters.
TEST_F(SetupViewRenderTest, FurtherStepsRenderTheirBlocks)
{
    const QColor green(52, 199, 89), red(255, 59, 48);
    // The window stays hidden because the steps are shown separately by renderAlone.
    makeView(false);
    {
        // The default hold shortcut is Fn: the tip is drawn in the warning colour.
        std::unique_ptr<QWidget> step(view->holdShortcutStep());
        // The factory returns a plain QWidget and this cast is unchecked, so the type named here
        // must stay the one the factory makes. The same holds for the casts in the blocks below.
        auto* shortcut = static_cast<SetupShortcutStep*>(step.get());
        const QImage image = renderAlone(step.get(), QStringLiteral("hold_shortcut_step"));
        EXPECT_TRUE(drawsColor(image, step.get(), shortcut->fnTip(), shortcut->fnTip()->rect(), T::warning()));
    }
    {
        // The hold shortcut moves to F5 before the toggle step is built, and that step is still
        // expected to show its own Fn tip. isVisible() is true only once the step has been shown,
        // so the check comes after renderAlone.
        appState().shortcutPreferences().setHoldShortcut(ShortcutBinding::presetBinding(ShortcutPreset::f5));
        std::unique_ptr<QWidget> step(view->toggleShortcutStep());
        renderAlone(step.get(), QStringLiteral("toggle_shortcut_step"));
        auto* shortcut = static_cast<SetupShortcutStep*>(step.get());
        EXPECT_TRUE(shortcut->fnTip()->isVisible());
    }
    {
        std::unique_ptr<QWidget> step(view->vocabularyStep());
        auto* vocabulary = static_cast<SetupPreferenceStep*>(step.get());
        vocabulary->vocabularyEditor()->setPlainText(QStringLiteral("Зерб, Корвел; gRPC"));
        const QImage image = renderAlone(step.get(), QStringLiteral("vocabulary_step"));
        QWidget* editor = vocabulary->vocabularyEditor();
        EXPECT_GE(editor->height(), 130);
        // Searches the upper half of the editor, inset to keep its border out: at a height of 130
        // that is rows 4 to 64. The tolerance of 60 also admits letter edges blended with the
        // background.
        EXPECT_TRUE(drawsColor(image, step.get(), editor, editor->rect().adjusted(8, 4, -8, -editor->height() / 2),
                               T::ink(), 60))
            << "the typed terms are drawn";
    }
    {
        // These three settings together are the case in which the validation line is expected in
        // red. They are set before the step is built.
        appState().shortcutPreferences().setCommandModeEnabled(true);
        appState().shortcutPreferences().setCommandModeStyleChecked(CommandModeStyle::manual);
        appState().shortcutPreferences().setCommandModeManualModifierChecked(CommandModeManualModifier::command);
        std::unique_ptr<QWidget> step(view->commandModeStep());
        auto* mode = static_cast<SetupPreferenceStep*>(step.get());
        const QImage image = renderAlone(step.get(), QStringLiteral("command_mode_step"));
        QWidget* block = step->findChild<QWidget*>(QStringLiteral("commandModeBlock"));
        EXPECT_TRUE(near(pixelIn(image, step.get(), block, QPoint(block->width() / 2, 4)), T::surfaceTop(), 6));
        EXPECT_TRUE(drawsColor(image, step.get(), mode->validationLine(), mode->validationLine()->rect(), red));
    }
    {
        std::unique_ptr<QWidget> step(view->launchAtLoginStep());
        const QImage image = renderAlone(step.get(), QStringLiteral("launch_at_login_step"));
        QWidget* block = step->findChild<QWidget*>(QStringLiteral("launchAtLoginBlock"));
        // The card's fill is read 6 px from its right end, away from the contents.
        EXPECT_TRUE(near(pixelIn(image, step.get(), block, QPoint(block->width() - 6, block->height() / 2)),
                         T::surfaceTop(), 6));
        // The strip starts at x = 12, is 24 px wide and spans the card's full height, so the
        // accent is found wherever it sits vertically.
        EXPECT_TRUE(drawsColor(image, step.get(), block, QRect(12, 0, 24, block->height()), T::accent()));
    }
    {
        // With the compact style off, the second row (index 1) must be the selected one.
        setUseCompact(false);
        std::unique_ptr<QWidget> step(view->overlayStyleStep());
        auto* overlay = static_cast<SetupPreferenceStep*>(step.get());
        const QImage image = renderAlone(step.get(), QStringLiteral("overlay_style_step"));
        EXPECT_TRUE(overlay->overlayRow(1)->isSelected());
        // Only the selected row wears the brand-coloured frame.
        for (int i : {0, 1}) {
            QWidget* row = overlay->overlayRow(i);
            // Requires the frame colour on row 1 and its absence on row 0. The strip is the top 2
            // px without the outer 20 px at either end: in a row 400 px wide, x runs from 20 to
            // 379.
            EXPECT_EQ(drawsColor(image, step.get(), row, QRect(20, 0, row->width() - 40, 2), T::terracottaDeep(), 25),
                      i == 1)
                << i;
        }
    }
    {
        std::unique_ptr<QWidget> step(view->testTranscriptionStep());
        renderAlone(step.get(), QStringLiteral("test_step_idle"));
        // The phases are faked by writing the view's state, so nothing is recorded. The step shows
        // a new phase after view->refresh(), which therefore has to precede each render.
        auto& s = SetupViewTestAccess::state(*view);
        s.testPhase = SetupView::TestPhase::recording;
        s.testAudioLevel = 0.8f;
        view->refresh();
        QImage image = renderAlone(step.get(), QStringLiteral("test_step_recording"));
        auto* wave = step->findChild<WaveformView*>();
        ASSERT_TRUE(wave);
        // The disc around the meter is the accent at 0.65 over the page; the middle bar is terracottaDeep.
        EXPECT_TRUE(drawsColor(image, step.get(), wave, QRect(24, 0, 3, wave->height()), T::terracottaDeep(), 20));
        // The negative x is intended: the point lies 20 px to the left of the meter, on the disc
        // around it, and must differ from the bare page.
        EXPECT_FALSE(near(pixelIn(image, step.get(), wave, QPoint(-20, wave->height() / 2)), T::paper(), 20));
        // The phase and the transcript are set together before one refresh, so the finished step
        // is drawn with its text.
        s.testPhase = SetupView::TestPhase::done;
        s.testTranscript = QStringLiteral("Привет, мир.");
        view->refresh();
        image = renderAlone(step.get(), QStringLiteral("test_step_done"));
        QWidget* done = step->findChild<QWidget*>(QStringLiteral("phaseDone"));
        // Limited to the top 70 px of the block; green further down would not satisfy the check.
        EXPECT_TRUE(drawsColor(image, step.get(), done, QRect(0, 0, done->width(), 70), green));
        auto* transcript = step->findChild<QLabel*>(QStringLiteral("testTranscript"));
        EXPECT_TRUE(
            near(pixelIn(image, step.get(), transcript, QPoint(4, transcript->height() / 2)), T::surfaceTop(), 6));
    }
    {
        // Unlike the steps above, the sheet is opened by a flag and fetched from the view, so the
        // test does not own it. It is grabbed by itself, which makes it the root for the
        // coordinates below, and it is closed by the same flag.
        view->setShowingProviderSettingsSheet(true);
        settle();
        SetupProviderSettingsSheet* sheet = view->providerSettingsSheet();
        ASSERT_TRUE(sheet);
        const QImage image = sheet->grab().toImage();
        EXPECT_TRUE(image.save(QStringLiteral(ZK_RENDER_DIR "/provider_sheet.png")));
        auto* title = sheet->findChild<QLabel*>(QStringLiteral("sheetTitle"));
        EXPECT_TRUE(drawsColor(image, sheet, title, title->rect(), T::ink(), 40));
        view->setShowingProviderSettingsSheet(false);
    }
}

#include "session/PermissionTexts.h"
#include "support/AppLook.h"
#include "support/LayoutCheck.h"
#include "support/PaintedText.h"

#include <climits>
#include <iostream>
#include <map>

namespace {

// "Войти →" is a plain button: disabled for empty fields the whole of it fades, fill and
// label alike, so it no longer reads as the dark call to press.
TEST_F(SetupViewRenderTest, TheDisabledSubmitButtonFadesWithItsFill)
{
    const ScopedAppLook look;
    makeView();
    SetupViewTestAccess::setStep(*view, Step::auth);
    auto* submit = child<QAbstractButton>(QStringLiteral("submitAuth"));
    ASSERT_TRUE(submit);
    // Away from the title: the fill at the button's left end.
    const auto fillOf = [&](const QString& name) {
        const QImage image = render(name);
        return pixelAt(image, submit, QPoint(12, submit->height() / 2));
    };
    // Asserted before sampling, so that a colour failure points to the drawing and not to a button
    // in the wrong state.
    ASSERT_FALSE(submit->isEnabled());
    const QColor disabled = fillOf(QStringLiteral("auth_submit_disabled"));
    view->setAuthEmail(QStringLiteral("anna@example.ru"));
    view->setAuthPassword(QStringLiteral("secret"));
    settle();
    ASSERT_TRUE(submit->isEnabled());
    const QColor enabled = fillOf(QStringLiteral("auth_submit_enabled"));
    EXPECT_TRUE(near(enabled, T::ink())) << enabled.name().toStdString();
    // This passes as soon as one channel is more than 60 away from ink, hence the separate check
    // on lightness below.
    EXPECT_FALSE(near(disabled, T::ink(), 60)) << "disabled, the fill stays dark: " << disabled.name().toStdString();
    // Lightness runs from 0 to 255: with an enabled value of 30, the disabled fill must be above
    // 90.
    EXPECT_GT(disabled.lightness(), enabled.lightness() + 60) << disabled.name().toStdString();
}

// During a request "Войти" is disabled but stays at 0.7: lighter than the pressable button,
// darker by far than the faded one that waits for its fields.
TEST_F(SetupViewRenderTest, TheSubmitButtonStaysAtSevenTenthsDuringARequest)
{
    const ScopedAppLook look;
    makeView();
    SetupViewTestAccess::setStep(*view, Step::auth);
    view->setAuthEmail(QStringLiteral("anna@example.ru"));
    view->setAuthPassword(QStringLiteral("secret"));
    settle();
    auto* submit = child<QAbstractButton>(QStringLiteral("submitAuth"));
    ASSERT_TRUE(submit);
    const QPoint at(12, submit->height() / 2);
    // The page colour is taken 4 px outside the button's left edge, because the translucent fill
    // is mixed with it.
    const QColor behind = pixelAt(render(QStringLiteral("auth_submit_idle")), submit, QPoint(-4, submit->height() / 2));
    // The flag alone puts the form in its busy look; no request is sent. It is cleared again after
    // the render, so the view is not left waiting for an answer.
    SetupViewTestAccess::state(*view).isAuthenticating = true;
    view->refresh();
    const QColor inFlight = pixelAt(render(QStringLiteral("auth_submit_in_flight")), submit, at);
    SetupViewTestAccess::state(*view).isAuthenticating = false;
    view->refresh();
    // Computes what ink at the given opacity looks like over the sampled page colour. For a
    // channel with ink at 30 and the page at 250, opacity 0.7 gives 21 + 75 = 96.
    const auto blend = [&](qreal opacity) {
        const QColor ink = T::ink();
        return QColor::fromRgbF(float(ink.redF() * opacity + behind.redF() * (1 - opacity)),
                                float(ink.greenF() * opacity + behind.greenF() * (1 - opacity)),
                                float(ink.blueF() * opacity + behind.blueF() * (1 - opacity)));
    };
    EXPECT_TRUE(near(inFlight, blend(0.7), 10))
        << inFlight.name().toStdString() << " for " << blend(0.7).name().toStdString();
}

// "ВЫДАНО" is set with 1.6 px between its letters, 8 px inside its capsule's ends.
TEST_F(SetupViewRenderTest, TheGrantedBadgeIsTrackedAndPadded)
{
    const ScopedAppLook look;
    harness.permissions.microphone = Permissions::MicrophoneAuthorization::authorized;
    harness.permissions.accessibility = true;
    makeView();
    // The view's own flag is set as well as the fake permission, and before the step is entered,
    // so the row is drawn as granted.
    SetupViewTestAccess::state(*view).micPermissionGranted = true;
    SetupViewTestAccess::setStep(*view, Step::permissions);
    const QImage image = render(QStringLiteral("permissions_granted")).convertToFormat(QImage::Format_RGB32);
    QLabel* badge = nullptr;
    // Both permissions are granted, so more than one badge can be visible; the last one found is
    // measured.
    for (QLabel* b : view->findChildren<QLabel*>(QStringLiteral("grantedBadge")))
        if (b->isVisibleTo(view.get()))
            badge = b;
    ASSERT_TRUE(badge);
    // Two pixels below the top edge at the middle of the width: inside the border and above the
    // letters.
    const QColor fill = pixelAt(image, badge, QPoint(badge->width() / 2, 2));
    // Finds the first and last columns that differ clearly from the fill. The loops leave out the
    // outer pixels so that the border does not count as ink. With no ink found, left stays at
    // INT_MAX and right at INT_MIN, and the assertion below stops the test.
    int left = INT_MAX, right = INT_MIN;
    for (int x = 2; x < badge->width() - 2; ++x)
        for (int y = 3; y < badge->height() - 3; ++y)
            if (!near(pixelAt(image, badge, QPoint(x, y)), fill, 60)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_LT(left, right);
    const int untracked = QFontMetrics(T::Typography::mono(10)).horizontalAdvance(QStringLiteral("ВЫДАНО"));
    // Six letters have five gaps, so the tracking adds 5 * 1.6 = 8 px to the plain text width;
    // with 2 px allowed for side bearings and rounding, the ink must span at least 6 px more than
    // untracked text. The + 1 is there because both columns are inclusive.
    EXPECT_GE(right - left + 1, untracked + 5 * 1.6 - 2) << "ink " << right - left + 1 << " px";
    // One pixel of border and 8 of padding put the first ink at 9; 7 to 11 is accepted.
    EXPECT_NEAR(left, 1 + 8, 2) << "the text's first ink after the border and the padding";
    // The font's height plus 3 px of padding and 1 px of border at the top and at the bottom: a
    // font height of 13 makes a badge of 21, give or take 1.
    EXPECT_NEAR(badge->height(), QFontMetrics(badge->font()).height() + 2 * 3 + 2, 1);
}

// The overlay options' subtitles stand on their buttons and are painted warm, not ink; the
// welcome step's mark is the app's BrandMark, the ink disc the sidebar shows.
TEST_F(SetupViewRenderTest, OptionSubtitlesAndTheWelcomeMarkShowTheirColours)
{
    const ScopedAppLook look;
    makeView();
    SetupViewTestAccess::setStep(*view, Step::shortcut);
    QImage image = render(QStringLiteral("shortcut_options")).convertToFormat(QImage::Format_RGB32);
    for (const char* name : {"compactOverlayOption", "cardOverlayOption"}) {
        SCOPED_TRACE(name);
        QWidget* option = child(QString::fromLatin1(name));
        ASSERT_TRUE(option);
        const QLabel* subtitle = nullptr;
        // Word wrap is what tells the subtitle from the option's other labels.
        for (const QLabel* l : option->findChildren<QLabel*>())
            if (l->wordWrap())
                subtitle = l;
        ASSERT_TRUE(subtitle);
        // The row itself: the step scrolls, and the rows may lie below its fold.
        const QImage shot = option->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor painted = PaintedText::inkOf(shot, *option, *subtitle);
        // The expected colour is mixed from the background measured in the same picture, so the
        // check does not depend on the option's own fill.
        const QColor expected = PaintedText::over(T::warm(), PaintedText::backgroundOf(shot, *option, *subtitle));
        EXPECT_LE(PaintedText::distance(painted, expected), 28)
            << painted.name().toStdString() << " for " << expected.name().toStdString();
    }
    SetupViewTestAccess::setStep(*view, Step::welcome);
    image = render(QStringLiteral("welcome_mark"));
    auto* mark = child(QStringLiteral("brandGroup"))->findChild<BrandMark*>();
    ASSERT_TRUE(mark);
    // Sampled at half the width and a fifth of the height, so on a mark 120 px in size at (60,
    // 24): inside the disc but well above its centre.
    EXPECT_TRUE(near(pixelAt(image, mark, QPoint(mark->width() / 2, mark->height() / 5)), T::ink(), 20))
        << pixelAt(image, mark, QPoint(mark->width() / 2, mark->height() / 5)).name().toStdString();
}

// The welcome step's brand mark stands on a terracotta glow and the greeting opens with a
// moss dot; the ready step's checkmark badge stands on a moss glow.
TEST_F(SetupViewRenderTest, WelcomeAndReadyBadgesGlow)
{
    makeView();
    SetupViewTestAccess::setStep(*view, Step::welcome);
    QImage image = render(QStringLiteral("welcome_glow"));
    QWidget* group = child(QStringLiteral("brandGroup"));
    ASSERT_TRUE(group);
    // Between the mark (radius 62) and the glow's edge (100): tinted, not the bare page.
    const QColor glow = pixelAt(image, group, QPoint(group->width() / 2, group->height() / 2 - 75));
    EXPECT_FALSE(near(glow, T::paper(), 3)) << glow.name().toStdString();
    // Red minus blue measures warmth relative to the page: if the page were (250, 245, 235), with
    // a difference of 15, the glow would have to exceed 15.
    EXPECT_GT(glow.red() - glow.blue(), T::paper().red() - T::paper().blue()) << "a warm tint";
    const QColor outside = pixelAt(image, group, QPoint(2, 2));
    EXPECT_TRUE(near(outside, T::paper(), 3)) << "clear at the corner";
    QWidget* dot = child(QStringLiteral("welcomeGreetingDot"));
    ASSERT_TRUE(dot);
    EXPECT_TRUE(near(pixelAt(image, dot, QPoint(3, 3)), T::moss(), 20));
    EXPECT_FALSE(child<QLabel>(QStringLiteral("welcomeGreeting"))->text().contains(QChar(0x25CF)))
        << "the dot is drawn, not a text bullet";

    SetupViewTestAccess::setStep(*view, Step::ready);
    image = render(QStringLiteral("ready_glow"));
    QWidget* badge = child(QStringLiteral("readyBadge"));
    ASSERT_TRUE(badge);
    // Taken 50 px left of the centre, farther out than the two disc samples below. Moss shows as
    // more green over blue than the page has.
    const QColor ring = pixelAt(image, badge, QPoint(badge->width() / 2 - 50, badge->height() / 2));
    EXPECT_GT(ring.green() - ring.blue(), T::paper().green() - T::paper().blue()) << ring.name().toStdString();
    // The disc runs from surfaceTop at its top to a darker cream at its bottom.
    const QColor top = pixelAt(image, badge, QPoint(badge->width() / 2, badge->height() / 2 - 36));
    const QColor bottom = pixelAt(image, badge, QPoint(badge->width() / 2, badge->height() / 2 + 36));
    // A flat fill would give equal values, so the margin of 4 makes the gradient itself a
    // requirement.
    EXPECT_GT(top.lightness(), bottom.lightness() + 4);
}

// Every first-run page as the user meets it, checked for cut, overflowing, overlapping
// and falsely enabled text: the six steps of the flow (and the signed-in sign-in step) in
// the window at its default and its minimum size, the further steps in the window's
// content area at both sizes, the provider sheet; each with long and with empty data.
class SetupViewLayoutTest : public SetupViewRenderTest {
protected:
    // As a member, the look lasts through TearDown, where the view is destroyed.
    const ScopedAppLook look;
    struct Size {
        const char* name;
        QSize window;
    };
    // The default equals the size makeView gives the window. The minimum takes its height from
    // SetupView and so follows a change there, but its width is a number kept here.
    static constexpr Size sizes[] = {{"default", {580, 860}}, {"minimum", {540, SetupView::minimumHeight}}};

    // Brings a page to rest, saves its picture and records its layout faults. A fault is a
    // non-fatal failure, so one run reports the remaining pages too. The name must have the form
    // size_data_page, because the count is filed under its third part.
    void check(QWidget& root, const QString& name)
    {
        spinFor(5);
        for (QVariantAnimation* animation : root.findChildren<QVariantAnimation*>()) {
            if (animation->state() == QAbstractAnimation::Running && animation->loopCount() > 0)
                animation->setCurrentTime(animation->duration() * animation->loopCount());
        }
        // The second spin lets layouts and redraws caused by the finished animations run before
        // the grab.
        spinFor(5);
        QDir().mkpath(QStringLiteral(ZK_RENDER_DIR "/layout"));
        EXPECT_TRUE(
            root.grab().toImage().save(QStringLiteral(ZK_RENDER_DIR "/layout/") + name + QStringLiteral(".png")));
        const QList<LayoutCheck::Fault> found = LayoutCheck::faults(root);
        // Drops the first two parts of the name: default_long_step1 and minimum_empty_step1 both
        // count under step1.
        counts[name.section(QLatin1Char('_'), 2)] += int(found.size());
        total += int(found.size());
        EXPECT_TRUE(found.isEmpty()) << name.toStdString() << ":\n" << LayoutCheck::describe(found).toStdString();
    }

    void TearDown() override
    {
        // Prints the sums even when they are zero. The base TearDown must still be called, since
        // it destroys the view and the session.
        QString summary;
        for (const auto& [page, count] : counts)
            summary += QStringLiteral("  %1: %2\n").arg(page).arg(count);
        std::cout << "first-run layout faults: " << total << "\n" << summary.toStdString();
        SetupViewRenderTest::TearDown();
    }

    // The horizontal middle of the visible widgets named `name` taken together, in the view.
    double middle(const QString& name) const
    {
        // Takes the union of the visible matches: widgets covering 100 to 199 and 300 to 399 give
        // a left of 100, a right of 400 and a middle of 250. QRect::right() is the last pixel
        // inside, hence the + 1. Hidden widgets of the same name are ignored.
        int left = INT_MAX, right = INT_MIN;
        for (QWidget* w : view->findChildren<QWidget*>(name)) {
            if (!w->isVisibleTo(view.get()))
                continue;
            const QRect r(w->mapTo(view.get(), QPoint(0, 0)), w->size());
            left = std::min(left, r.left());
            right = std::max(right, r.right() + 1);
        }
        EXPECT_LT(left, right) << "nothing named " << name.toStdString();
        return (left + right) / 2.0;
    }
    // The capped blocks the design centres stand under the middle of the window, or of
    // the part of it left beside the step's scroll bar when the step scrolls.
    void expectCentred(const QStringList& names)
    {
        // Without a scroll area a window 540 px wide has its centre at 270. If a viewport starts
        // at 0 and is 530 wide beside the bar, the blocks are expected at 265.
        double centre = view->width() / 2.0;
        if (auto* scroll = view->findChild<QAbstractScrollArea*>(QStringLiteral("stepScroll")))
            centre = (scroll->viewport()->mapTo(view.get(), QPoint(0, 0)).x() + scroll->viewport()->width() / 2.0);
        for (const QString& name : names)
            EXPECT_NEAR(middle(name), centre, 1.5) << name.toStdString();
    }

    std::map<QString, int> counts;
    int total = 0;
};

// Runs four passes, long data and then empty, each at both sizes. A pass starts signed out, walks
// the steps, registers for the code step, signs in for the signed-in form, and ends with the
// separate pages and the provider sheet.
TEST_F(SetupViewLayoutTest, EveryStepFitsAtDefaultAndMinimumSize)
{
    const QString longEmail = QStringLiteral("anna.very-long-address.for-testing-the-layout@subdomain.example.ru");
    // Added beside the fixture's account, so that the signed-in form can also be checked with a
    // long address.
    server.addAccount(longEmail, QStringLiteral("correct horse"));
    for (const bool longData : {false, true}) {
        // With long data, a Wayland session's note on the shortcut steps with a long path.
        view.reset();
        // The view refers to the app state and so has to be gone before it. The program path is
        // set between the reset and make(), so that the new state is built with it.
        harness.state.reset();
        harness.desktopShortcutProgram =
            longData ? QStringLiteral("/home/anna/Applications/ZerbKorvel-1.2.0-linux-x86_64/ZerbKorvel/zerbkorvel")
                     : QString();
        harness.make();
        for (const Size& size : sizes) {
            const QString prefix = QStringLiteral("%1_%2_").arg(
                QString::fromLatin1(size.name), longData ? QStringLiteral("long") : QStringLiteral("empty"));
            SCOPED_TRACE(prefix.toStdString());
            // The session outlives the view, so every pass after the first finds it signed in from
            // the one before; the first steps are to be checked signed out.
            if (session->authState() == CloudSession::AuthState::signedIn) {
                bool out = false;
                session->logout([&out] { out = true; });
                ASSERT_TRUE(waitFor([&out] { return out; }));
            }
            // Permissions and preferences are put back for each pass and before the view is built,
            // so no pass depends on what an earlier one left.
            harness.permissions.accessibility = false;
            harness.permissions.microphone = Permissions::MicrophoneAuthorization::notDetermined;
            appState().shortcutPreferences().setHoldShortcut(ShortcutBinding::presetBinding(ShortcutPreset::fnKey));
            appState().shortcutPreferences().setCommandModeEnabled(longData);
            appState().shortcutPreferences().setCommandModeStyleChecked(longData ? CommandModeStyle::manual
                                                                                 : CommandModeStyle::automatic);
            appState().setCustomVocabulary(longData ? QStringLiteral("Зерб, Корвел, gRPC, Kubernetes, PostgreSQL, "
                                                                     "ЗербКорвел, очень длинный термин для проверки")
                                                    : QString());
            makeView();
            view->resize(size.window);
            // With long data the microphone row carries why its last request got nothing.
            if (longData)
                SetupViewTestAccess::state(*view).micPermissionNote =
                    PermissionTexts::microphoneRefusalNote(Permissions::MicrophoneAuthorization::restricted);
            // The code step is missing from this list because it is checked further down, after a
            // registration.
            for (const Step s : {Step::welcome, Step::auth, Step::permissions, Step::shortcut, Step::ready}) {
                SetupViewTestAccess::setStep(*view, s);
                check(*view, prefix + QStringLiteral("step%1").arg(int(s)));
                if (s == Step::auth)
                    expectCentred(
                        {QStringLiteral("heroTitle"), QStringLiteral("heroSubtitle"), QStringLiteral("authForm")});
                if (s == Step::ready)
                    expectCentred({QStringLiteral("howToCard")});
            }
            bool registered = false;
            session->registerAccount(longData ? QStringLiteral("new.very-long-address-for-the-code-step-%1@example.ru")
                                                    .arg(QString::fromLatin1(size.name))
                                              : QStringLiteral("n%1@e.ru").arg(QString::fromLatin1(size.name)),
                                     QStringLiteral("long enough"),
                                     [&registered](CloudResult<void> r) { registered = r.ok(); });
            ASSERT_TRUE(waitFor([&registered] { return registered; }));
            SetupViewTestAccess::setStep(*view, Step::verifyCode);
            check(*view, prefix + QStringLiteral("step2"));
            // The code step's error, a short and a long one: wrapped within the column,
            // never squeezed to a word's width.
            SetupViewTestAccess::state(*view).verifyError =
                longData ? QStringLiteral("Не удалось подключиться к серверу: соединение сброшено")
                         : QStringLiteral("Не удалось подключиться");
            view->refresh();
            check(*view, prefix + QStringLiteral("step2error"));
            // The error is removed and the view refreshed, so the measurements that follow see the
            // step without it.
            SetupViewTestAccess::state(*view).verifyError.reset();
            view->refresh();
            {
                QStringList cells;
                for (int i = 0; i < 6; ++i)
                    cells << QStringLiteral("codeCell_%1").arg(i);
                // Measures the six cells as one group, from the left edge of the first to the
                // right edge of the last. mapTo of (width, 0) gives the edge just past the cell,
                // so no + 1 is needed here.
                int left = INT_MAX, right = INT_MIN;
                for (const QString& cell : cells) {
                    QWidget* w = child(cell);
                    ASSERT_TRUE(w);
                    left = std::min(left, w->mapTo(view.get(), QPoint(0, 0)).x());
                    right = std::max(right, w->mapTo(view.get(), QPoint(w->width(), 0)).x());
                }
                EXPECT_NEAR((left + right) / 2.0, view->width() / 2.0, 1.5) << "the code cells";
                expectCentred({QStringLiteral("heroTitle"), QStringLiteral("heroSubtitle")});
            }

            bool done = false;
            // Signs in to an account set up through addAccount, not the one just registered, which
            // is still waiting for its code.
            session->login(longData ? longEmail : QStringLiteral("anna@example.ru"), QStringLiteral("correct horse"),
                           [&done](CloudResult<void>) { done = true; });
            ASSERT_TRUE(waitFor([&done] { return done; }));
            SetupViewTestAccess::setStep(*view, Step::auth);
            check(*view, prefix + QStringLiteral("step1signedin"));

            // The further steps in the window's content area (40 px margins, the bar below).
            const QSize area(size.window.width() - 80, size.window.height() - 140);
            // Factories instead of finished widgets: each page is built just before its check and
            // destroyed before the next, all from the same view.
            const std::pair<const char*, std::function<QWidget*()>> further[] = {
                {"microphone", [&] { return view->micPermissionStep(); }},
                {"accessibility", [&] { return view->accessibilityStep(); }},
                {"screenrecording", [&] { return view->screenRecordingStep(); }},
                {"hold", [&] { return view->holdShortcutStep(); }},
                {"toggle", [&] { return view->toggleShortcutStep(); }},
                {"vocabulary", [&] { return view->vocabularyStep(); }},
                {"editmode", [&] { return view->commandModeStep(); }},
                {"launchatlogin", [&] { return view->launchAtLoginStep(); }},
                {"overlaystyle", [&] { return view->overlayStyleStep(); }},
                {"livetest", [&] { return view->testTranscriptionStep(); }},
            };
            for (const auto& [name, make] : further) {
                std::unique_ptr<QWidget> page(make());
                // The page is a window of its own and does not inherit the view's palette, so it
                // is given the light one explicitly.
                page->setPalette(T::lightPalette());
                page->resize(area);
                page->show();
                check(*page, prefix + QString::fromLatin1(name));
            }
            view->setShowingProviderSettingsSheet(true);
            settle();
            ASSERT_TRUE(view->providerSettingsSheet());
            // The address is entered while the sheet is open, so the check covers a field updated
            // in place. With empty data the field is left as the view filled it.
            if (longData)
                view->setApiBaseURLInput(QStringLiteral("https://a-very-long-provider-address.example.com/v1/"));
            check(*view->providerSettingsSheet(), prefix + QStringLiteral("providersheet"));
            view->setShowingProviderSettingsSheet(false);
            // Destroyed here, so that the next pass can log out and change preferences with no old
            // view reacting to it.
            view.reset();
        }
    }
}

} // namespace
