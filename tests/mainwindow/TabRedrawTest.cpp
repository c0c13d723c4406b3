/*
 * Counts how often a tab rebuilds while the application state changes around it, and checks that
 * the count moves only for a change the tab displays. Each table row pairs a factory with such a
 * change; the parameterized test builds the tab, lets events settle, takes a baseline and compares
 * the count after each batch of changes. Events are processed before each reading, so rebuilds
 * that were merely posted are counted too. Two further tests check that the main window keeps its
 * plan label across the same changes, and how recorded inputs compare.
 */
#include "MainWindowTestSupport.h"
#include "app/AppState.h"
#include "context/VocabularySuggestion.h"
#include "mainwindow/DictionaryTabView.h"
#include "mainwindow/HelpTabView.h"
#include "mainwindow/HistoryTabView.h"
#include "mainwindow/HomeTabView.h"
#include "mainwindow/InsightsTabView.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/ScratchpadTabView.h"
#include "mainwindow/ShownInputs.h"
#include "mainwindow/StyleTabView.h"
#include "processing/DictationSurface.h"
#include "processing/StylePreset.h"
#include "shortcuts/ShortcutBinding.h"
#include "support/AppStateFixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>

#include <functional>
#include <memory>

using MainWindowTests::RecordingEnvironment;
using MainWindowTests::run;

namespace {

// A tab that counts its redraws.
template <typename Tab> class Counting : public Tab {
public:
    using Tab::Tab;
    // Calls made by the base class land here through virtual dispatch. Calls made while the base
    // constructor runs do not, so the count is only meaningful relative to a baseline.
    void rebuild() override
    {
        ++rebuilds;
        Tab::rebuild();
    }
    int rebuilds = 0;
};

// Deferred deletions are sent explicitly because processEvents alone does not deliver them outside
// a running event loop; without this, replaced widgets would still be found.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Hides the concrete tab type so that one table can hold them all. The counter reads through a raw
// pointer into the tab, so it may be called only while the tab is alive.
struct Made {
    std::unique_ptr<QWidget> tab;
    std::function<int()> rebuilds;
};

// Arguments are taken and passed on as lvalue references, so the tab is constructed with the
// caller's own state and environment, not copies.
template <typename Tab, typename... Args> Made make(Args&... args)
{
    auto* tab = new Counting<Tab>(args...);
    return {std::unique_ptr<QWidget>(tab), [tab] { return tab->rebuilds; }};
}

// The prepend detaches the copy, so the list passed in stays as it was and the result differs from
// it by one run at the front.
QList<PipelineHistoryItem> withOneMoreRun(const QList<PipelineHistoryItem>& history)
{
    QList<PipelineHistoryItem> more = history;
    more.prepend(run(QDateTime::currentDateTime(), QStringLiteral("новая запись")));
    return more;
}

struct RedrawCase {
    const char* name;
    std::function<Made(AppState&, RecordingEnvironment&)> make;
    // A change of something the tab shows.
    std::function<void(AppState&)> shownChange;
};

// What a dictation changes while it runs, none of which any tab shows; the history
// published again unchanged is among them, as the state republishes lists it keeps.
void dictationChanges(AppState& state)
{
    state.setStatusText(QStringLiteral("Распознаю…"));
    state.runInspection().setDebugStatusMessage(QStringLiteral("Transcribing audio"));
    state.setLastTranscript(QStringLiteral("Привет"));
    state.setPipelineHistory(state.pipelineHistory());
    // Writes back whatever text is current, so after a case has set new scratchpad text this
    // repeats that text and does not undo it.
    state.setScratchpadText(state.scratchpadText());
}

const ShortcutBinding f5 = ShortcutBinding::presetBinding(ShortcutPreset::f5);

// A tab that shows two independent inputs has a row for each, such as home with the history and
// with the hold shortcut. The names become test name suffixes, so they must be unique and free of
// spaces and punctuation.
const RedrawCase redrawCases[] = {
    {"home_history", [](AppState& s, RecordingEnvironment& e) { return make<HomeTabView>(s, e); },
     [](AppState& s) { s.setPipelineHistory(withOneMoreRun(s.pipelineHistory())); }},
    {"home_shortcut", [](AppState& s, RecordingEnvironment& e) { return make<HomeTabView>(s, e); },
     [](AppState& s) { s.shortcutPreferences().setHoldShortcut(f5); }},
    {"history", [](AppState& s, RecordingEnvironment& e) { return make<HistoryTabView>(s, e); },
     [](AppState& s) { s.setPipelineHistory(withOneMoreRun(s.pipelineHistory())); }},
    {"insights", [](AppState& s, RecordingEnvironment&) { return make<InsightsTabView>(s); },
     [](AppState& s) { s.setPipelineHistory(withOneMoreRun(s.pipelineHistory())); }},
    {"help", [](AppState& s, RecordingEnvironment& e) { return make<HelpTabView>(s, e); },
     [](AppState& s) { s.shortcutPreferences().setHoldShortcut(f5); }},
    {"scratchpad_text", [](AppState& s, RecordingEnvironment& e) { return make<ScratchpadTabView>(s, e); },
     [](AppState& s) { s.setScratchpadText(QStringLiteral("два слова")); }},
    {"scratchpad_shortcut", [](AppState& s, RecordingEnvironment& e) { return make<ScratchpadTabView>(s, e); },
     [](AppState& s) { s.shortcutPreferences().setHoldShortcut(f5); }},
    {"dictionary", [](AppState& s, RecordingEnvironment&) { return make<DictionaryTabView>(s); },
     [](AppState& s) {
         s.setVocabularySuggestions({VocabularySuggestion{QStringLiteral("Зербкорвел"), QStringLiteral("dictation"),
                                                          QDateTime::currentDateTime()}});
     }},
    {"style", [](AppState& s, RecordingEnvironment&) { return make<StyleTabView>(s); },
     [](AppState& s) { s.setStylePreset(StylePreset::veryCasual, DictationSurface::email); }},
};

class TabRedrawTest : public ::testing::TestWithParam<RedrawCase> {
protected:
    void SetUp() override { env.clock = &fixture.scheduler; }
    AppStateFixture fixture;
    RecordingEnvironment env;
};

} // namespace

// A dictation republishes the state several times on its way to the paste; a tab that
// redrew for each would hold the paste up on the main thread.
TEST_P(TabRedrawTest, RedrawsOnceForWhatItShowsAndNeverForTheRest)
{
    auto state = fixture.makeState();
    // Starts with one run a minute old, so the run added later is newer and the history grows from
    // one to two.
    state->setPipelineHistory({run(QDateTime::currentDateTime().addSecs(-60), QStringLiteral("первая"))});
    Made made = GetParam().make(*state, env);
    made.tab->resize(900, 700);
    made.tab->show();
    settle();
    // Read after settling, so rebuilds caused by construction and showing belong to the baseline.
    const int before = made.rebuilds();

    dictationChanges(*state);
    settle();
    EXPECT_EQ(made.rebuilds(), before) << "redrew for a change it does not show";

    // Both batches are applied before events run, so the shown change must cost one rebuild even
    // with unrelated updates around it. With a baseline of 1, the readings go 1, 2, 2.
    GetParam().shownChange(*state);
    dictationChanges(*state);
    settle();
    EXPECT_EQ(made.rebuilds(), before + 1);

    // Repeats the republishing after the change: the tab must now compare with the new values, not
    // with those it first showed.
    dictationChanges(*state);
    settle();
    EXPECT_EQ(made.rebuilds(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(Tabs, TabRedrawTest, ::testing::ValuesIn(redrawCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MainWindowPlanCardRedraw, KeepsItsFiguresWhileTheStateChangesAroundThem)
{
    AppStateFixture fixture;
    auto state = fixture.makeState();
    RecordingEnvironment env;
    env.clock = &fixture.scheduler;
    MainWindowView view(*state, env);
    view.show();
    settle();
    // The guarded pointer turns null when the label is destroyed, which reveals a rebuild even if
    // an identical label took its place.
    QPointer<QLabel> used = view.findChild<QLabel*>(QStringLiteral("planUsed"));
    ASSERT_TRUE(used);
    dictationChanges(*state);
    settle();
    EXPECT_TRUE(used) << "the plan card was rebuilt with the same figures";
    // Catches a second label added beside the surviving one.
    EXPECT_EQ(view.findChildren<QLabel*>(QStringLiteral("planUsed")).size(), 1);
}

TEST(ShownInputsTest, ListsCompareByStorageWithoutMissingAChange)
{
    QList<int> list{1, 2, 3};
    const ShownInputs kept = ShownInputs() << list << QStringLiteral("a");
    // The copied list still shares its storage with the original, so it compares equal.
    EXPECT_TRUE(kept == (ShownInputs() << QList<int>(list) << QStringLiteral("a")));
    EXPECT_FALSE(kept == (ShownInputs() << list << QStringLiteral("b")));

    // Changed in place after it was taken: the kept copy holds the old storage.
    list[1] = 20;
    EXPECT_FALSE(kept == (ShownInputs() << list << QStringLiteral("a")));

    // Two empty lists are equal however they came about; here one is a slice past the only
    // element.
    EXPECT_TRUE((ShownInputs() << QList<int>()) == (ShownInputs() << QList<int>{1}.mid(1)));
    EXPECT_FALSE((ShownInputs() << QList<int>()) == (ShownInputs() << QList<int>{1}));
    // The number of inputs counts too: a matching beginning is not enough.
    EXPECT_FALSE((ShownInputs() << QStringLiteral("a")) == (ShownInputs() << QStringLiteral("a") << 1));
}
