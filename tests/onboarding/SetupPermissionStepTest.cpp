/*
 * Drives the permission steps of the first-run view on a fake clock and fake permissions. Each
 * test builds a view, takes one step from it, shows it alone and reads the row by which of two
 * named children is visible. The accessibility and screen recording steps are polled once a second
 * while on screen; the microphone step turns only on the answer to its request. A polled step
 * starts from a refused state set before it is built, and a step is released before its view.
 */
#include "SetupViewFixture.h"

#include "onboarding/SetupPermissionStep.h"

namespace {

class SetupPermissionStepTest : public SetupViewFixture {
protected:
    // The step shown on its own, as the view would host it.
    std::unique_ptr<QWidget> show(QWidget* step)
    {
        // The holder takes ownership before the step is shown, so the caller's reset() destroys
        // the step.
        std::unique_ptr<QWidget> holder(step);
        step->show();
        settle();
        return holder;
    }
    static bool showsGrant(QWidget* step)
    {
        // isVisibleTo(step) does not depend on the step itself being on screen. Asking about both
        // children rejects a row that shows the mark and the button together.
        return step->findChild<QWidget*>(QStringLiteral("permissionGranted"))->isVisibleTo(step) &&
               !step->findChild<QWidget*>(QStringLiteral("permissionButton"))->isVisibleTo(step);
    }
    void tick(qint64 ms)
    {
        harness.scheduler.advance(ms);
        settle();
    }
};

} // namespace

TEST_F(SetupPermissionStepTest, AccessibilityAndScreenRecordingFollowTheGrantEverySecond)
{
    struct Case {
        const char* name;
        std::function<QWidget*(SetupView&)> make;
        // Pointers to members let one loop body drive either permission: the flag it grants and
        // the counter of its checks.
        bool FakePermissions::*flag;
        int FakePermissions::*checks;
    };
    const std::vector<Case> cases = {
        {"accessibility", [](SetupView& v) { return v.accessibilityStep(); }, &FakePermissions::accessibility,
         &FakePermissions::accessibilityChecks},
        {"screen recording", [](SetupView& v) { return v.screenRecordingStep(); }, &FakePermissions::screenCapture,
         &FakePermissions::screenCaptureChecks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.permissions.*c.flag = false;
        makeView(false);
        view->checkAccessibility();
        appState().permissionRequests().setHasScreenRecordingPermission(false);
        auto step = show(c.make(*view));
        EXPECT_FALSE(showsGrant(step.get()));

        // Granted in the system settings: the row turns by itself at the next tick, not before.
        harness.permissions.*c.flag = true;
        // 900 ms stays short of the one-second tick and the further 100 ms completes it, so the
        // change has to come from the poll.
        tick(900);
        EXPECT_FALSE(showsGrant(step.get()));
        tick(100);
        EXPECT_TRUE(showsGrant(step.get()));
        // Revoked: back to the button within a second.
        harness.permissions.*c.flag = false;
        tick(1000);
        EXPECT_FALSE(showsGrant(step.get()));

        // Off screen the poll stops; shown again, one poll runs (never two).
        step->hide();
        harness.permissions.*c.flag = true;
        const int checksWhileHidden = harness.permissions.*c.checks;
        tick(3000);
        EXPECT_EQ(harness.permissions.*c.checks, checksWhileHidden);
        // A poll left over from the first show would double the rate: 3000 ms would then add six
        // checks, where a single poll adds three.
        step->show();
        step->hide();
        step->show();
        settle();
        // Counted after settle(), so a check made by showing the step stays out of the difference.
        const int checksShown = harness.permissions.*c.checks;
        tick(3000);
        EXPECT_TRUE(showsGrant(step.get()));
        EXPECT_EQ(harness.permissions.*c.checks - checksShown, 3);
        step.reset();
        view.reset();
    }
}

TEST_F(SetupPermissionStepTest, MicrophoneStepChangesOnlyWhenItsRequestAnswers)
{
    harness.permissions.microphoneRequestAnswer = true;
    makeView(false);
    auto step = show(view->micPermissionStep());
    EXPECT_FALSE(showsGrant(step.get()));
    tick(5000); // no polling
    EXPECT_FALSE(showsGrant(step.get()));
    step->findChild<QPushButton*>(QStringLiteral("permissionButton"))->click();
    // advance(0) runs work that is already due without moving the fake clock.
    ASSERT_TRUE(waitFor([this] {
        harness.scheduler.advance(0);
        return view->state().micPermissionGranted;
    }));
    settle();
    EXPECT_TRUE(showsGrant(step.get()));
}

// The screen-recording button asks through the central state: its answer turns the row at
// once (no poll tick needed), and a refusal opens the Screen Recording pane.
TEST_F(SetupPermissionStepTest, ScreenRecordingButtonAsksThroughTheAppState)
{
    struct Case {
        const char* name;
        bool answer;
    };
    for (const Case c : {Case{"granted", true}, Case{"refused", false}}) {
        SCOPED_TRACE(c.name);
        harness.permissions.screenCapture = false;
        harness.permissions.screenCaptureAfterRequest = c.answer;
        harness.permissions.openedPanes.clear();
        makeView(false);
        appState().permissionRequests().setHasScreenRecordingPermission(false);
        auto step = show(view->screenRecordingStep());
        ASSERT_FALSE(showsGrant(step.get()));
        const int requests = harness.permissions.screenCaptureRequests;
        step->findChild<QPushButton*>(QStringLiteral("permissionButton"))->click();
        EXPECT_EQ(harness.permissions.screenCaptureRequests, requests + 1);
        ASSERT_TRUE(
            waitFor([&] { return appState().permissionRequests().hasScreenRecordingPermission() == c.answer; }));
        // Real time passes here but the fake clock stands still, so a changed row cannot come from
        // the poll.
        spinFor(20);
        settle();
        EXPECT_EQ(showsGrant(step.get()), c.answer) << "without a poll tick";
        EXPECT_EQ(harness.permissions.openedPanes.contains(Permissions::SettingsPane::screenCapture), !c.answer);
        step.reset();
        view.reset();
    }
}
