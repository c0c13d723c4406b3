// The first-run window builds each step anew; none of its widgets is ever shown as a
// window of its own (a window manager would map it and might give it the focus).
#include "SetupViewFixture.h"

#include "support/StrayWindowWatch.h"

namespace {

using Step = SetupView::SetupStep;

class SetupStrayWindowTest : public SetupViewFixture {
protected:
    StrayWindowWatch watch;
};

} // namespace

TEST_F(SetupStrayWindowTest, NoStepShowsAWidgetAsAWindow)
{
    makeView(false);
    watch.expect(view.get());
    view->show();
    settle();
    for (const Step step :
         {Step::welcome, Step::auth, Step::verifyCode, Step::permissions, Step::shortcut, Step::ready}) {
        SetupViewTestAccess::setStep(*view, step);
        settle();
        // A rebuild of the step for a change of what it shows.
        harness.permissions.accessibility = !harness.permissions.accessibility;
        harness.scheduler.advance(1000);
        appState().setStatusText(QStringLiteral("Ready"));
        appState().shortcutPreferences().setHoldShortcut(ShortcutBinding::presetBinding(ShortcutPreset::f5));
        settle();
        EXPECT_TRUE(watch.strays().isEmpty()) << "step " << int(step) << " showed as windows:\n"
                                              << watch.report().toStdString();
        watch.clear();
    }
}
