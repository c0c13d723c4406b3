// The settings window builds each page anew; none of its widgets is ever shown as a window
// of its own (a window manager would map it and might give it the focus).
#include "SettingsWindowFixture.h"
#include "history/HistoryFixtures.h"
#include "settingswindow/SettingsWindow.h"
#include "support/EventLoopWait.h"
#include "support/StrayWindowWatch.h"

#include <gtest/gtest.h>

TEST(SettingsStrayWindow, NoPageShowsAWidgetAsAWindow)
{
    StrayWindowWatch watch;
    SettingsWindowFixture fixture;
    AppState& state = fixture.make();
    SettingsWindow window(state, fixture.environment());
    watch.expect(&window);
    window.show();
    spinFor(5);
    for (const SettingsTab tab :
         {SettingsTab::general, SettingsTab::prompts, SettingsTab::macros, SettingsTab::runLog, SettingsTab::debug}) {
        state.setSelectedSettingsTab(tab);
        spinFor(5);
        // A dictation while the page is open: a new run in the log.
        QList<PipelineHistoryItem> history = state.pipelineHistory();
        history.prepend(
            PipelineHistoryItem(HistoryFixtures::fullFields(QStringLiteral("new"), QDateTime::currentDateTime())));
        state.setPipelineHistory(history);
        state.setStatusText(QStringLiteral("Pasted at cursor!"));
        spinFor(5);
        EXPECT_TRUE(watch.strays().isEmpty()) << SettingsTabs::rawValue(tab).toStdString() << " showed as windows:\n"
                                              << watch.report().toStdString();
        watch.clear();
    }
}
