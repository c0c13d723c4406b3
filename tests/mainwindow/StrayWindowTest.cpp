// No widget of the main window is ever shown as a window of its own: a row built before
// it has a parent and shown at once becomes, for a moment, a top-level window that a
// window manager maps and may give the focus to, right after a paste.
#include "MainWindowTestSupport.h"
#include "app/AppState.h"
#include "context/VocabularySuggestion.h"
#include "mainwindow/MainTab.h"
#include "mainwindow/MainWindowView.h"
#include "processing/DictationSurface.h"
#include "processing/StylePreset.h"
#include "shortcuts/ShortcutBinding.h"
#include "support/AppStateFixture.h"
#include "support/StrayWindowWatch.h"

#include <QCoreApplication>

#include <functional>

using MainWindowTests::RecordingEnvironment;
using MainWindowTests::run;

namespace {

void settle()
{
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A run that left text and one that failed: the rows of both kinds are built.
QList<PipelineHistoryItem> historyOfBothKinds()
{
    PipelineHistoryItem failed = run(QDateTime::currentDateTime().addSecs(-120), QString());
    QList<PipelineHistoryItem> history{run(QDateTime::currentDateTime().addSecs(-60), QStringLiteral("первая запись"),
                                           QStringLiteral("Первая запись."), QStringLiteral("Telegram")),
                                       failed};
    return history;
}

// What the end of one dictation publishes: the status, the transcript and a new run.
void finishDictation(AppState& state)
{
    state.setStatusText(QStringLiteral("Распознаю…"));
    state.setLastTranscript(QStringLiteral("Привет"));
    QList<PipelineHistoryItem> history = state.pipelineHistory();
    history.prepend(run(QDateTime::currentDateTime(), QStringLiteral("привет мир"), QStringLiteral("Привет, мир."),
                        QStringLiteral("xterm")));
    state.setPipelineHistory(history);
    state.setStatusText(QStringLiteral("Pasted at cursor!"));
}

struct TabCase {
    MainTab tab;
    // A change of something the tab shows, which makes it rebuild.
    std::function<void(AppState&)> rebuild;
};

const TabCase tabCases[] = {
    {MainTab::home, finishDictation},
    {MainTab::scratchpad, [](AppState& s) { s.setScratchpadText(QStringLiteral("два слова")); }},
    {MainTab::insights, finishDictation},
    {MainTab::dictionary,
     [](AppState& s) {
         s.setVocabularySuggestions({VocabularySuggestion{QStringLiteral("Зербкорвел"), QStringLiteral("dictation"),
                                                          QDateTime::currentDateTime()}});
     }},
    {MainTab::style, [](AppState& s) { s.setStylePreset(StylePreset::veryCasual, DictationSurface::email); }},
    {MainTab::history, finishDictation},
    {MainTab::help,
     [](AppState& s) { s.shortcutPreferences().setHoldShortcut(ShortcutBinding::presetBinding(ShortcutPreset::f5)); }},
};

void PrintTo(const TabCase& c, std::ostream* os)
{
    *os << MainTabs::rawValue(c.tab).toStdString();
}

class StrayWindowTest : public ::testing::TestWithParam<TabCase> {
protected:
    void SetUp() override
    {
        env.clock = &fixture.scheduler;
        state = fixture.makeState();
        state->setPipelineHistory(historyOfBothKinds());
        view = std::make_unique<MainWindowView>(*state, env);
        view->resize(1180, 760);
        watch.expect(view.get());
    }

    AppStateFixture fixture;
    RecordingEnvironment env;
    std::unique_ptr<AppState> state;
    std::unique_ptr<MainWindowView> view;
    StrayWindowWatch watch;
};

} // namespace

// Opening the tab, a dictation finishing while it is open (with and without the settings
// sheet over it) and a rebuild for what the tab shows.
TEST_P(StrayWindowTest, NoWidgetOfTheTabIsShownAsAWindow)
{
    state->setMainWindowTab(MainTabs::rawValue(GetParam().tab));
    view->show();
    settle();
    EXPECT_TRUE(watch.strays().isEmpty()) << "shown as windows when the tab opened:\n" << watch.report().toStdString();
    watch.clear();

    finishDictation(*state);
    settle();
    EXPECT_TRUE(watch.strays().isEmpty()) << "shown as windows across a dictation:\n" << watch.report().toStdString();
    watch.clear();

    GetParam().rebuild(*state);
    settle();
    EXPECT_TRUE(watch.strays().isEmpty()) << "shown as windows by a rebuild:\n" << watch.report().toStdString();
    watch.clear();

    state->setShowSettingsSheet(true);
    settle();
    finishDictation(*state);
    settle();
    EXPECT_TRUE(watch.strays().isEmpty()) << "shown as windows with the settings sheet open:\n"
                                          << watch.report().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Tabs, StrayWindowTest, ::testing::ValuesIn(tabCases),
                         [](const auto& info) { return MainTabs::rawValue(info.param.tab).toStdString(); });
