/*
 * Builds the main window's tabs as real widgets over an AppState from the fixture, then clicks,
 * types or changes the state and checks what is shown and stored. Widgets are found by object
 * name, so those names are a contract between the views and these tests. Copies and opened links
 * end up in lists in the recording environment, and the fixture's scheduler is advanced by hand
 * where a delay matters. A view is made after its state and destroyed before it. Restarts are
 * played by dropping the state and making another from the same fixture, which keeps the stored
 * defaults.
 */
#include "MainWindowTestSupport.h"
#include "app/AppState.h"
#include "audio/WavFileWriter.h"
#include "history/PipelineHistoryStore.h"
#include "mainwindow/DictionaryTabView.h"
#include "mainwindow/HelpTabView.h"
#include "mainwindow/HistoryTabView.h"
#include "mainwindow/HomeTabView.h"
#include "mainwindow/RunsLabel.h"
#include "mainwindow/ScratchpadTabView.h"
#include "mainwindow/StyleTabView.h"
#include "mainwindow/TabLabels.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "processing/StylePreset.h"
#include "support/AppLook.h"
#include "support/AppStateFixture.h"
#include "support/PaintedText.h"
#include "ui/ZerbKorvelTheme.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVariantAnimation>

using MainWindowTests::RecordingEnvironment;
using MainWindowTests::run;

namespace {

// Searches the whole subtree, not just direct children. Visibility is judged relative to root, so
// a row counts even while the tab itself is off screen, and a child inside a hidden section of the
// tab drops out.
template <typename T = QWidget> QList<T*> visibleChildren(QWidget* root, const QString& name)
{
    QList<T*> out;
    for (T* w : root->findChildren<T*>(name))
        if (!w->isHidden() && w->isVisibleTo(root))
            out << w;
    return out;
}

// Runs the events pending now, such as posted layout requests, and returns without waiting for
// timers still to come due. Layouts that settle in several rounds need several calls, as in the
// row height test.
void settle()
{
    QCoreApplication::processEvents();
}

// Shared ground of the tab tests. The fixture stands before env, so it is destroyed after it, and
// the clock pointer set in SetUp stays valid for as long as env lives.
class TabViewsTest : public ::testing::Test {
protected:
    // Puts the environment on the scheduler that tests advance by hand. A derived fixture with its
    // own SetUp has to call this one, as HistoryTabTest does.
    void SetUp() override { env.clock = &fixture.scheduler; }

    AppStateFixture fixture;
    RecordingEnvironment env;
};

} // namespace

// ---- Home

// The greeting addresses the user by the first name; with no name to give (blank or
// missing) it ends after "обратно", with neither the comma nor a period on a line alone.
TEST_F(TabViewsTest, TheGreetingEndsCleanlyWithOrWithoutAName)
{
    struct Case {
        const char* fullName;
        const char* welcome;
        const char* name; // nullptr: no name line
    };
    // The third case is whitespace alone: it must count as no name, just like the empty string,
    // and not yield a line such as " .".
    const Case cases[] = {
        {"Анна Петрова", "Добро пожаловать обратно,", "Анна."},
        {"", "Добро пожаловать обратно.", nullptr},
        {" \t ", "Добро пожаловать обратно.", nullptr},
    };
    auto state = fixture.makeState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fullName);
        // The name is set before the view is made, and a new view is made per case, so the test
        // does not depend on a view following later changes of the name.
        env.userName = QString::fromUtf8(c.fullName);
        HomeTabView home(*state, env);
        home.resize(900, 700);
        home.show();
        settle();
        const QList<RunsLabel*> welcome = visibleChildren<RunsLabel>(&home, QStringLiteral("greetingWelcome"));
        ASSERT_EQ(welcome.size(), 1);
        EXPECT_EQ(welcome.first()->text(), QString::fromUtf8(c.welcome));
        const QList<RunsLabel*> name = visibleChildren<RunsLabel>(&home, QStringLiteral("greetingName"));
        if (c.name) {
            ASSERT_EQ(name.size(), 1);
            EXPECT_EQ(name.first()->text(), QString::fromUtf8(c.name));
        } else {
            // The text after << is evaluated on failure alone, so first() is not called on the
            // empty list of a passing case.
            EXPECT_TRUE(name.isEmpty()) << name.first()->text().toStdString();
        }
    }
}

// ---- History

class HistoryTabTest : public TabViewsTest {
protected:
    // The order matters: base setup, recording and runs on disk, then the state that loads them,
    // then the tab. A failed ASSERT here ends the setup and gtest skips the test body; TearDown
    // still runs, and resetting the null pointers is harmless.
    void SetUp() override
    {
        TabViewsTest::SetUp();
        // The runs go into the real database before the state loads it.
        QDir().mkpath(AudioStorage::audioStorageDirectory());
        audioPath = AudioStorage::audioStorageDirectory() + QStringLiteral("/run-with-audio.wav");
        WavFileWriter wav;
        ASSERT_TRUE(wav.open(audioPath, 16000).ok());
        // 1600 samples at 16000 a second make a recording of 0.1 s, enough for a file that exists.
        const std::vector<int16_t> silence(1600, 0);
        ASSERT_TRUE(wav.write(silence.data(), qsizetype(silence.size())).ok());
        wav.close();
        const QDateTime now = QDateTime::currentDateTime();
        PipelineHistoryStore store;
        ASSERT_TRUE(store.isStoreLoaded());
        // Oldest first, 300, 200 and 100 seconds ago. The first run has a padded cleaned text that
        // differs from its raw one, the second has no cleaned text so the raw one must stand in,
        // and the third has both. The search and copy tests lean on these differences.
        const PipelineHistoryItem items[] = {
            run(now.addSecs(-300), "raw one", "  Привет, мир  ", QStringLiteral("Telegram"),
                QStringLiteral("run-with-audio.wav")),
            run(now.addSecs(-200), "Hello world", "", std::nullopt, QStringLiteral("../outside.wav")),
            run(now.addSecs(-100), "третья запись", "Третья запись готова"),
        };
        for (const PipelineHistoryItem& item : items)
            ASSERT_TRUE(store.append(item, AppState::maxPipelineHistoryCount).ok());
        state = fixture.makeState();
        // Shows that the state really read the three runs back from the store; without this the
        // later counts could fail for a reason that has nothing to do with the tab.
        ASSERT_EQ(state->pipelineHistory().size(), 3);
        tab = std::make_unique<HistoryTabView>(*state, env);
        tab->resize(900, 700);
        tab->show();
    }
    // The tab works on the state, so it goes first. Left to the base class and the members' own
    // destruction, the order would rest on how the fields are declared.
    void TearDown() override
    {
        tab.reset();
        state.reset();
    }
    // Goes from a raw transcript to its item and from the item's id to the row carrying that id in
    // its runID property, written without braces. The raw texts of the three runs differ, so the
    // match is unique; nullptr means that no visible row shows such a run.
    QWidget* rowOf(const QString& rawTranscript) const
    {
        for (QWidget* row : visibleChildren(tab.get(), QStringLiteral("historyRow")))
            for (const PipelineHistoryItem& item : state->pipelineHistory())
                if (item.rawTranscript() == rawTranscript &&
                    row->property("runID").toString() == item.id().toString(QUuid::WithoutBraces))
                    return row;
        return nullptr;
    }
    // Reads the label anew at each call, so it gives the count as it stands after the latest
    // search.
    QString count() const { return tab->findChild<QLabel*>(QStringLiteral("historyCount"))->text(); }

    QString audioPath;
    std::unique_ptr<AppState> state;
    std::unique_ptr<HistoryTabView> tab;
};

TEST_F(HistoryTabTest, SearchNarrowsTheListAndTheCount)
{
    EXPECT_EQ(count(), QString::fromUtf8("3 записи"));
    EXPECT_EQ(visibleChildren(tab.get(), QStringLiteral("historyRow")).size(), 3);
    auto* query = tab->findChild<QLineEdit*>(QStringLiteral("historyQuery"));
    ASSERT_TRUE(query->isVisibleTo(tab.get()));
    // The search ignores case and looks at the text a row shows. "МИР" finds "Привет, мир", and
    // "world" finds the run whose raw text stands in for an empty cleaned one. "raw one" finds
    // nothing, because that run shows its cleaned text instead. The empty query brings the three
    // rows back. The counts 1, 0 and 3 also take the three Russian plural forms.
    const struct {
        const char* query;
        int rows;
        const char* count;
    } cases[] = {{"МИР", 1, "1 запись"},
                 {"world", 1, "1 запись"},
                 {"raw one", 0, "0 записей"},
                 {"ЗАПИСЬ", 1, "1 запись"},
                 {"", 3, "3 записи"}};
    for (const auto& c : cases) {
        query->setText(QString::fromUtf8(c.query));
        settle();
        EXPECT_EQ(visibleChildren(tab.get(), QStringLiteral("historyRow")).size(), c.rows) << c.query;
        EXPECT_EQ(count(), QString::fromUtf8(c.count)) << c.query;
    }
}

TEST_F(HistoryTabTest, CopyPutsTheTrimmedTextOnTheClipboard)
{
    QWidget* row = rowOf(QStringLiteral("raw one"));
    ASSERT_NE(row, nullptr);
    row->findChild<QPushButton*>(QStringLiteral("copyButton"))->click();
    // Compares the whole list, so one click must make exactly one copy, and the two spaces on
    // either side of the stored text must be gone.
    EXPECT_EQ(env.copies, QStringList{QString::fromUtf8("Привет, мир")});
    rowOf(QStringLiteral("Hello world"))->findChild<QPushButton*>(QStringLiteral("copyButton"))->click();
    EXPECT_EQ(env.copies.last(), QStringLiteral("Hello world")) << "an empty cleaned text copies the raw one";
}

// Copying is a row's only action, also for a run with a recording: runs are played and
// deleted in the settings window's run log, not here.
TEST_F(HistoryTabTest, ARowOffersCopyingAlone)
{
    const QList<QWidget*> rows = visibleChildren(tab.get(), QStringLiteral("historyRow"));
    ASSERT_EQ(rows.size(), 3);
    for (QWidget* row : rows) {
        QStringList buttons;
        // Takes hidden buttons too, unlike visibleChildren: an action that appears on hover, say,
        // would also break the rule.
        for (QAbstractButton* button : row->findChildren<QAbstractButton*>())
            buttons << button->objectName();
        EXPECT_EQ(buttons, QStringList{QStringLiteral("copyButton")})
            << row->property("runID").toString().toStdString();
    }
    rowOf(QStringLiteral("raw one"))->findChild<QPushButton*>(QStringLiteral("copyButton"))->click();
    settle();
    EXPECT_EQ(state->pipelineHistory().size(), 3) << "copying leaves the runs as they are";
    EXPECT_TRUE(QFile::exists(audioPath));
}

// A run deleted elsewhere or a new run arriving keeps the list where the user scrolled it.
TEST_F(TabViewsTest, TheHistoryKeepsItsScrollPlaceWhenTheRunsChange)
{
    // This test hands its runs straight to the state instead of writing them to the store, since
    // it is about how the view follows a change of the list.
    auto state = fixture.makeState();
    const QDateTime now = QDateTime::currentDateTime();
    QList<PipelineHistoryItem> runs;
    // Twenty runs a minute apart, newest first: i = 0 is one minute old and i = 19 is twenty.
    for (int i = 0; i < 20; ++i)
        runs << run(now.addSecs(-60 * (i + 1)), QStringLiteral("запись %1").arg(i), QString());
    state->setPipelineHistory(runs);
    HistoryTabView tab(*state, env);
    tab.resize(900, 600);
    tab.show();
    settle();
    auto* scroll = tab.findChild<QScrollArea*>(QStringLiteral("historyScroll"));
    ASSERT_NE(scroll, nullptr);
    // The range has to exceed the position 500 with room to spare. If a delete shortened the page
    // to less than that, the bar would clamp its value and the test would fail through no fault of
    // the view.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 600);
    scroll->verticalScrollBar()->setValue(500);

    // Takes out "запись 15", the sixteenth run of the list, and hands the shorter list over as a
    // whole, the way a delete from another window would show up.
    runs.removeAt(15);
    state->setPipelineHistory(runs);
    settle();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 500) << "after a delete";

    runs.prepend(run(now, QStringLiteral("новая"), QString()));
    state->setPipelineHistory(runs);
    settle();
    // The place is compared as the bar's value in pixels, not as the row at the top: a new run
    // above pushes the rows down under an unchanged value.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 500) << "after a new run";
    // A second scroll area would mean that the list was rebuilt beside the old one, and the bar
    // read above might be the one no longer in use.
    EXPECT_EQ(tab.findChildren<QScrollArea*>(QStringLiteral("historyScroll")).size(), 1);
}

// A lone entry is as high as its text and date, with no band between them, however
// much room the list has below it.
TEST_F(TabViewsTest, AHistoryEntryIsAsHighAsItsContent)
{
    auto state = fixture.makeState();
    state->setPipelineHistory({run(QDateTime::currentDateTime(), "одна запись", "Одна короткая запись.")});
    HistoryTabView tab(*state, env);
    tab.resize(900, 700);
    tab.show();
    // Wrapped text gets its height from its width, and the width is known after a first layout, so
    // the heights may take more than one round to come to rest.
    for (int pass = 0; pass < 3; ++pass)
        settle();
    const QList<QWidget*> rows = visibleChildren(&tab, QStringLiteral("historyRow"));
    ASSERT_EQ(rows.size(), 1);
    QWidget* row = rows.first();
    // What the row needs at its present width. A layout with wrapping text has to be asked with
    // that width, as its plain size hint may assume another line count. The checks allow 2 pixels
    // over this for rounding.
    const int content = row->layout()->hasHeightForWidth() ? row->layout()->heightForWidth(row->width())
                                                           : row->layout()->sizeHint().height();
    EXPECT_LE(row->height(), content + 2) << "content " << content;
    auto* text = row->findChild<QWidget*>(QStringLiteral("rowText"));
    ASSERT_TRUE(text);
    // The row may be tight as a whole while the text inside takes space that belongs to nothing,
    // so the text is measured against its own need as well.
    EXPECT_LE(text->height(), text->heightForWidth(text->width()) + 2) << "a band under the text";
}

// The count stays in place with the form for zero, while the search goes, as there is nothing to
// search. No settle is needed: the view must have this look from the start.
TEST_F(TabViewsTest, AnEmptyHistoryShowsTheCardAndNoSearch)
{
    auto state = fixture.makeState();
    HistoryTabView tab(*state, env);
    tab.show();
    EXPECT_EQ(tab.findChild<QLabel*>(QStringLiteral("historyCount"))->text(), QString::fromUtf8("0 записей"));
    EXPECT_FALSE(tab.findChild<QWidget*>(QStringLiteral("historySearch"))->isVisibleTo(&tab));
    EXPECT_EQ(visibleChildren(&tab, QStringLiteral("emptyStateCard")).size(), 1);
}

// ---- Dictionary

TEST_F(TabViewsTest, TheDictionarySavesEntriesAndAcceptsOrHidesSuggestions)
{
    // One long path, since each step builds on the vocabulary left by the one before: save,
    // accept, dismiss, visit again, restart.
    auto state = fixture.makeState();
    state->setCustomVocabulary(QStringLiteral("старое"));
    state->setVocabularySuggestions({{QString::fromUtf8("гамма"), QStringLiteral("из диктовки"), QDateTime()},
                                     {QString::fromUtf8("Дельта"), QStringLiteral("из диктовки"), QDateTime()}});
    auto tab = std::make_unique<DictionaryTabView>(*state);
    tab->show();
    settle();
    EXPECT_EQ(tab->editor()->toPlainText(), QString::fromUtf8("старое"));
    EXPECT_EQ(visibleChildren(tab.get(), QStringLiteral("suggestionRow")).size(), 2);

    // Semicolons, line breaks and commas part the terms, and the empty pieces between them are
    // dropped: this input holds two words, not four. Chips and count follow the typing before
    // anything is saved.
    tab->editor()->setPlainText(QString::fromUtf8("альфа;  бета\n\n,"));
    settle();
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("editorWordCount"))->text(), QString::fromUtf8("2 слова"));
    EXPECT_EQ(visibleChildren(tab.get(), QStringLiteral("vocabularyChip")).size(), 2);
    tab->findChild<QPushButton*>(QStringLiteral("saveVocabulary"))->click();
    // Saving stores the terms joined by a comma and a space, both in the state and in the
    // defaults, while the editor is left with the text as typed.
    EXPECT_EQ(state->customVocabulary(), QString::fromUtf8("альфа, бета"));
    EXPECT_EQ(fixture.defaults.defaults->string(QStringLiteral("custom_vocabulary")), QString::fromUtf8("альфа, бета"));
    EXPECT_EQ(tab->editor()->toPlainText(), QString::fromUtf8("альфа;  бета\n\n,")) << "the editor keeps the typing";

    // Finds a suggestion's row by its term and looks it up anew at each call, since accepting or
    // dismissing changes the rows and a kept pointer could belong to a row that is gone.
    auto buttonOf = [&](const char* term, const char* name) -> QPushButton* {
        for (QWidget* row : visibleChildren(tab.get(), QStringLiteral("suggestionRow")))
            if (row->property("term").toString() == QString::fromUtf8(term))
                return row->findChild<QPushButton*>(QString::fromLatin1(name));
        return nullptr;
    };
    // Text typed but not saved. Accepting a suggestion adds to the stored vocabulary, not to this
    // text, and then fills the editor from the result, so the typing here is replaced.
    tab->editor()->setPlainText(QStringLiteral("несохранённое"));
    ASSERT_NE(buttonOf("гамма", "acceptSuggestion"), nullptr);
    buttonOf("гамма", "acceptSuggestion")->click();
    settle();
    // The accepted term goes on a line of its own after "альфа, бета". The count below is then 3,
    // as the comma and the line break both part terms.
    EXPECT_EQ(state->customVocabulary(), QString::fromUtf8("альфа, бета\nгамма"));
    EXPECT_EQ(tab->editor()->toPlainText(), QString::fromUtf8("альфа, бета\nгамма"));
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("editorWordCount"))->text(), QString::fromUtf8("3 слова"));
    ASSERT_EQ(state->vocabularySuggestions().size(), 1);

    ASSERT_NE(buttonOf("Дельта", "dismissSuggestion"), nullptr);
    buttonOf("Дельта", "dismissSuggestion")->click();
    settle();
    EXPECT_TRUE(state->vocabularySuggestions().isEmpty());
    // The dismissed term is kept in lower case: "Дельта" is found as "дельта". Dismissing must
    // leave the vocabulary itself alone.
    EXPECT_TRUE(state->vocabularyDismissed().contains(QString::fromUtf8("дельта")));
    EXPECT_EQ(state->customVocabulary(), QString::fromUtf8("альфа, бета\nгамма"));
    EXPECT_TRUE(visibleChildren(tab.get(), QStringLiteral("suggestionList")).isEmpty());

    // A fresh visit fills the editor from what is stored, and a restart reads the same.
    tab = std::make_unique<DictionaryTabView>(*state);
    EXPECT_EQ(tab->editor()->toPlainText(), QString::fromUtf8("альфа, бета\nгамма"));
    // The view and the old state go before the new state is made, so what the new one knows can
    // come only from what was stored.
    tab.reset();
    state.reset();
    auto restarted = fixture.makeState();
    EXPECT_EQ(restarted->customVocabulary(), QString::fromUtf8("альфа, бета\nгамма"));
    EXPECT_TRUE(restarted->vocabularyDismissed().contains(QString::fromUtf8("дельта")));
}

// ---- Scratchpad

// Typing entries until the page outgrows the window brings the scroll bar; the editor's
// button stays where it was.
TEST_F(TabViewsTest, TheDictionarysSaveButtonStaysPutWhileThePageGrows)
{
    auto state = fixture.makeState();
    auto tab = std::make_unique<DictionaryTabView>(*state);
    // The size is fixed, here 748 by 596, because the test depends on an empty page fitting and a
    // filled one not fitting.
    tab->resize(980 - 232, 640 - 44);
    tab->show();
    settle();
    auto* save = tab->findChild<QPushButton*>(QStringLiteral("saveVocabulary"));
    auto* bar = tab->findChild<QScrollArea*>()->verticalScrollBar();
    ASSERT_TRUE(save && bar);
    ASSERT_FALSE(bar->isVisible()) << "an empty dictionary fits the window";
    // The button's right edge in the tab's own coordinates, so that a shift of the page inside the
    // scroll area shows up too.
    const int right = save->mapTo(tab.get(), QPoint(save->width(), 0)).x();
    QString typed;
    // Adds one term at a time and stops as soon as the bar appears, so the edge is compared right
    // at the change. The limit of 80 ends the loop if the bar does not come, and the ASSERT below
    // then reports it.
    for (int entry = 0; entry < 80 && !bar->isVisible(); ++entry) {
        typed += QStringLiteral("термин-%1, ").arg(entry);
        tab->editor()->setPlainText(typed);
        settle();
    }
    ASSERT_TRUE(bar->isVisible()) << "the chips never outgrew the window";
    EXPECT_EQ(save->mapTo(tab.get(), QPoint(save->width(), 0)).x(), right);
    // Staying put is not enough: the bar must also stand to the right of the button and not cover
    // it.
    EXPECT_LE(save->mapTo(tab.get(), QPoint(save->width(), 0)).x(), bar->mapTo(tab.get(), QPoint(0, 0)).x());
}

// The animation is moved by setCurrentTime and the events are not run in between, so the values
// read do not depend on how fast the machine is.
TEST_F(TabViewsTest, TheCopiedBadgeFadesAndSlidesInAndOutOnlyOnScreen)
{
    auto state = fixture.makeState();
    state->setScratchpadText(QStringLiteral("abc"));
    ScratchpadTabView tab(*state, env);
    tab.show();
    auto* copy = tab.findChild<QPushButton*>(QStringLiteral("scratchpadCopy"));
    auto* slot = tab.findChild<QWidget*>(QStringLiteral("copiedBadgeSlot"));
    auto* badge = tab.findChild<QWidget*>(QStringLiteral("copiedBadge"));
    auto* transition = tab.findChild<QVariantAnimation*>(QStringLiteral("copiedBadgeTransition"));
    ASSERT_TRUE(copy && slot && badge && transition);
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(badge->graphicsEffect());
    ASSERT_TRUE(opacity);
    EXPECT_FALSE(slot->isVisible());
    EXPECT_NE(transition->state(), QAbstractAnimation::Running);
    const int h = badge->height();
    ASSERT_GT(h, 0);

    // In over 0.2 s and out over 0.3 s, both ease-in-out: half way is half faded and half out.
    struct Step {
        int ms;
        qreal opacity;
        int y;
    };
    copy->click();
    ASSERT_EQ(transition->state(), QAbstractAnimation::Running);
    EXPECT_EQ(transition->duration(), 200);
    EXPECT_TRUE(slot->isVisible());
    // The badge starts one full height above its place and comes down to 0. With a height of 20, y
    // is -20, then -10 at 100 ms, then 0. An ease-in-out curve is symmetric, so half the time
    // gives exactly half the way.
    for (const Step& step : {Step{0, 0, -h}, Step{100, 0.5, -qRound(0.5 * h)}, Step{200, 1, 0}}) {
        transition->setCurrentTime(step.ms);
        EXPECT_NEAR(opacity->opacity(), step.opacity, 1e-9) << "in at " << step.ms;
        EXPECT_EQ(badge->y(), step.y) << "in at " << step.ms;
    }
    EXPECT_NE(transition->state(), QAbstractAnimation::Running);
    // The delay before the badge leaves runs on the fixture's scheduler, while the fade is a Qt
    // animation of its own: advancing 1600 ms starts the way out but does not move it.
    fixture.scheduler.advance(1600);
    EXPECT_FALSE(tab.isCopiedBadgeShown());
    ASSERT_EQ(transition->state(), QAbstractAnimation::Running);
    EXPECT_EQ(transition->duration(), 300);
    // The end at 300 ms is left out of the loop, because there the slot is hidden, while at these
    // two steps it must still be on show.
    for (const Step& step : {Step{0, 1, 0}, Step{150, 0.5, -qRound(0.5 * h)}}) {
        transition->setCurrentTime(step.ms);
        EXPECT_NEAR(opacity->opacity(), step.opacity, 1e-9) << "out at " << step.ms;
        EXPECT_EQ(badge->y(), step.y) << "out at " << step.ms;
        EXPECT_TRUE(slot->isVisible());
    }
    transition->setCurrentTime(300);
    EXPECT_FALSE(slot->isVisible());

    // Hidden midway, nothing runs: the badge takes its end at once, and off screen a copy
    // shows it without any animation.
    copy->click();
    // A quarter of the way in. Hiding the tab must finish the move, so opacity and place jump to 1
    // and 0 instead of staying where they were.
    transition->setCurrentTime(50);
    tab.hide();
    EXPECT_NE(transition->state(), QAbstractAnimation::Running);
    EXPECT_EQ(opacity->opacity(), 1);
    EXPECT_EQ(badge->y(), 0);
    // The delay goes on counting while the tab is hidden, and the badge then vanishes in one step.
    fixture.scheduler.advance(1600);
    EXPECT_NE(transition->state(), QAbstractAnimation::Running);
    EXPECT_EQ(opacity->opacity(), 0);
    copy->click();
    EXPECT_NE(transition->state(), QAbstractAnimation::Running);
    EXPECT_EQ(opacity->opacity(), 1);
    // Asked relative to the tab, as isVisible would be false for a child of a hidden tab whatever
    // the badge does.
    EXPECT_TRUE(slot->isVisibleTo(&tab));
}

TEST_F(TabViewsTest, TheScratchpadStoresEveryEditAndSurvivesARestart)
{
    auto state = fixture.makeState();
    auto tab = std::make_unique<ScratchpadTabView>(*state, env);
    tab->show();
    auto* copy = tab->findChild<QPushButton*>(QStringLiteral("scratchpadCopy"));
    auto* clear = tab->findChild<QPushButton*>(QStringLiteral("scratchpadClear"));
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_TRUE(tab->findChild<QLabel*>(QStringLiteral("scratchpadPlaceholder"))->isVisibleTo(tab.get()));

    auto* editor = tab->findChild<QPlainTextEdit*>(QStringLiteral("scratchpadEditor"));
    editor->setFocus();
    // Two spaces on purpose: they must be stored untouched and count as characters, which gives 4,
    // but not as an extra word, which gives 2.
    QTest::keyClicks(editor, QStringLiteral("a  b"));
    // Checked before the events run, so the edit has to reach the state and the defaults during
    // the keystroke itself, with no delayed save.
    EXPECT_EQ(state->scratchpadText(), QStringLiteral("a  b")) << "stored on every keystroke";
    EXPECT_EQ(fixture.defaults.defaults->string(QStringLiteral("scratchpad_text")), QStringLiteral("a  b"));
    settle();
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("scratchpadWords"))->text(), QStringLiteral("2"));
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("scratchpadChars"))->text(), QStringLiteral("4"));
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_FALSE(tab->findChild<QLabel*>(QStringLiteral("scratchpadPlaceholder"))->isVisibleTo(tab.get()));

    // Two copies a second apart: the badge goes 1.6 s after the first.
    copy->click();
    EXPECT_EQ(env.copies, QStringList{QStringLiteral("a  b")});
    EXPECT_TRUE(tab->isCopiedBadgeShown());
    // The second copy falls at 1000 ms. At 1599 ms the badge is still there and at 1600 it is
    // gone, so the second copy does not start the delay again.
    fixture.scheduler.advance(1000);
    copy->click();
    fixture.scheduler.advance(599);
    EXPECT_TRUE(tab->isCopiedBadgeShown());
    fixture.scheduler.advance(1);
    EXPECT_FALSE(tab->isCopiedBadgeShown());

    // Both are dropped before the new state is made, so the text must come back from the defaults.
    // The badge belongs to the view and does not return.
    tab.reset();
    state.reset();
    auto restarted = fixture.makeState();
    EXPECT_EQ(restarted->scratchpadText(), QStringLiteral("a  b"));
    ScratchpadTabView again(*restarted, env);
    EXPECT_EQ(again.findChild<QPlainTextEdit*>(QStringLiteral("scratchpadEditor"))->toPlainText(),
              QStringLiteral("a  b"));
    EXPECT_FALSE(again.isCopiedBadgeShown());
    again.findChild<QPushButton*>(QStringLiteral("scratchpadClear"))->click();
    settle();
    EXPECT_EQ(restarted->scratchpadText(), QString());
    EXPECT_FALSE(again.findChild<QPushButton*>(QStringLiteral("scratchpadClear"))->isEnabled());
    (void)clear;
}

// ---- Style

// The tab's texts that stand on its buttons (the segments and the preset cards) are painted
// in their own colours, read from the pixels: a label in a button paints with ButtonText.
TEST_F(TabViewsTest, StyleTextsOnButtonsArePaintedInTheirColours)
{
    // Declared first, so the look stays in force until the state and the tab are gone.
    const ScopedAppLook look;
    auto state = fixture.makeState();
    StyleTabView tab(*state);
    // The light palette is set outright so that the expected colours do not depend on the
    // desktop's own scheme.
    tab.setPalette(ZerbKorvelTheme::lightPalette());
    tab.resize(1000, 900);
    tab.show();
    settle();
    const QImage shot = tab.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Compares the ink found in the picture with the wanted colour laid over the label's own
    // background, so a translucent colour is judged as it looks on screen. Smoothed glyph edges
    // blur the ink, hence a tolerance instead of equality. The ASSERT leaves just this lambda, so
    // the remaining labels are still checked.
    const auto expectPainted = [&](const QLabel* label, const QColor& colour, const QString& what) {
        ASSERT_TRUE(label) << what.toStdString();
        const QColor painted = PaintedText::inkOf(shot, tab, *label);
        const QColor expected = PaintedText::over(colour, PaintedText::backgroundOf(shot, tab, *label));
        EXPECT_LE(PaintedText::distance(painted, expected), 28)
            << what.toStdString() << ": painted " << painted.name().toStdString() << ", expected "
            << expected.name().toStdString();
    };
    const auto within = [&](const QString& name) { return tab.findChild<QWidget*>(name); };
    expectPainted(within(QStringLiteral("segment_personal"))->findChild<QLabel*>(QStringLiteral("segmentPreset")),
                  ZerbKorvelTheme::terracottaDeep(), QStringLiteral("the selected segment's preset"));
    expectPainted(within(QStringLiteral("segment_work"))->findChild<QLabel*>(QStringLiteral("segmentPreset")),
                  ZerbKorvelTheme::muted(), QStringLiteral("another segment's preset"));
    int cards = 0;
    for (QAbstractButton* card : tab.findChildren<QAbstractButton*>()) {
        if (!card->objectName().startsWith(QStringLiteral("preset_")))
            continue;
        ++cards;
        QWidget* badge = card->findChild<QWidget*>(QStringLiteral("selectedBadge"));
        ASSERT_TRUE(badge);
        // The badge exists in a card whether it is chosen or not; its visibility tells which of
        // the two texts is on show and can be read from the pixels.
        if (badge->isVisibleTo(&tab)) {
            QLabel* chosen = nullptr;
            // The badge is searched by text, as it may hold other labels. If none matches, chosen
            // stays null and expectPainted reports the failure.
            for (QLabel* l : badge->findChildren<QLabel*>())
                if (l->text() == QStringLiteral("ВЫБРАНО"))
                    chosen = l;
            expectPainted(chosen, ZerbKorvelTheme::terracottaDeep(), card->objectName() + QStringLiteral(" ВЫБРАНО"));
        } else {
            expectPainted(card->findChild<QLabel*>(QStringLiteral("chooseLabel")), ZerbKorvelTheme::muted(),
                          card->objectName() + QStringLiteral(" ВЫБРАТЬ"));
        }
    }
    // Without this count the loop would pass with no card found at all, for instance after a
    // change of the object names.
    EXPECT_GE(cards, 2);
}

// A change of surface or of choice moves the segments and the cards to the new selection
// inside the snap animation, on the same widgets: the page is not built anew. A click on
// the segment on show changes nothing.
TEST_F(TabViewsTest, StyleSelectionsMoveInsideTheSnapOnTheSameWidgets)
{
    auto state = fixture.makeState();
    StyleTabView tab(*state);
    tab.resize(1000, 900);
    tab.show();
    settle();
    const auto button = [&](const char* name) { return tab.findChild<QAbstractButton*>(QString::fromLatin1(name)); };
    // The look of a button as a number, from 0 for unselected to 1 for selected. During the
    // animation it passes through the values between.
    const auto emphasis = [&](const char* name) { return button(name)->property("emphasis").toReal(); };
    // The pointers are kept to be compared with a later lookup: equal ones show that the widgets
    // lived through the change.
    QAbstractButton* personal = button("segment_personal");
    QAbstractButton* work = button("segment_work");
    QAbstractButton* formal = button("preset_formal");
    ASSERT_TRUE(personal && work && formal);
    EXPECT_DOUBLE_EQ(emphasis("segment_personal"), 1.0);
    EXPECT_DOUBLE_EQ(emphasis("segment_work"), 0.0);
    QVariantAnimation* snap = tab.selectionAnimation();
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(snap->duration(), ZerbKorvelTheme::Motion::snap().durationMs);

    work->click();
    settle();
    EXPECT_EQ(snap->state(), QAbstractAnimation::Running);
    EXPECT_EQ(button("segment_work"), work) << "the same segment, not a rebuilt one";
    EXPECT_EQ(button("preset_formal"), formal);
    // Back to the start, since running the events may have let the animation move on a little.
    snap->setCurrentTime(0);
    EXPECT_NEAR(emphasis("segment_work"), 0.0, 0.01) << "the change starts where the looks were";
    EXPECT_NEAR(emphasis("segment_personal"), 1.0, 0.01);
    EXPECT_NEAR(emphasis("preset_formal"), 0.0, 0.01);
    snap->setCurrentTime(snap->duration());
    EXPECT_NEAR(emphasis("segment_work"), 1.0, 0.01);
    EXPECT_NEAR(emphasis("segment_personal"), 0.0, 0.01);
    EXPECT_NEAR(emphasis("preset_formal"), 1.0, 0.01) << "work's stored preset is formal";
    EXPECT_NEAR(emphasis("preset_casual"), 0.0, 0.01);

    // A card picks the preset for the surface on show, inside the same animation.
    button("preset_very_casual")->click();
    settle();
    EXPECT_EQ(state->stylePreset(DictationSurface::work), StylePreset::veryCasual);
    EXPECT_EQ(snap->state(), QAbstractAnimation::Running);
    // The bounds at half time are loose on purpose: they ask that both cards be under way
    // together, not where the easing curve has them.
    snap->setCurrentTime(snap->duration() / 2);
    EXPECT_GT(emphasis("preset_very_casual"), 0.05);
    EXPECT_LT(emphasis("preset_formal"), 0.95);
    snap->setCurrentTime(snap->duration());
    EXPECT_NEAR(emphasis("preset_very_casual"), 1.0, 0.01);
    EXPECT_NEAR(emphasis("preset_formal"), 0.0, 0.01);

    // The selected segment again: nothing moves.
    snap->stop();
    // The segment is selected already. A handler that started the animation regardless would show
    // as Running here.
    work->click();
    settle();
    EXPECT_NE(snap->state(), QAbstractAnimation::Running);
    EXPECT_NEAR(emphasis("segment_work"), 1.0, 0.01);
}

TEST_F(TabViewsTest, AStyleChoiceChangesOnlyItsSurfaceAndTheNextPrompt)
{
    auto state = fixture.makeState();
    StyleTabView tab(*state);
    tab.show();
    EXPECT_EQ(tab.selectedSurface(), DictationSurface::personal);
    // Gives the object name of the first visible card marked as selected, or an empty string if
    // there is none, which then fails the comparison.
    auto selectedPreset = [&] {
        for (QAbstractButton* card : tab.findChildren<QAbstractButton*>())
            if (card->objectName().startsWith(QStringLiteral("preset_")) && card->property("selected").toBool() &&
                card->isVisibleTo(&tab))
                return card->objectName();
        return QString();
    };
    EXPECT_EQ(selectedPreset(), QStringLiteral("preset_casual"));

    tab.findChild<QAbstractButton*>(QStringLiteral("segment_work"))->click();
    settle();
    EXPECT_EQ(tab.selectedSurface(), DictationSurface::work);
    EXPECT_EQ(selectedPreset(), QStringLiteral("preset_formal"));
    // Slack counts as a work app here, so its prompt shows whether a new choice for the work
    // surface reaches the next dictation.
    const QString slackBefore = state->stylePromptModifier(std::nullopt, QStringLiteral("Slack"));
    tab.findChild<QAbstractButton*>(QStringLiteral("preset_very_casual"))->click();
    settle();
    EXPECT_EQ(state->stylePreset(DictationSurface::work), StylePreset::veryCasual);
    // The other three surfaces keep their starting presets: personal and other are casual, email
    // is formal.
    EXPECT_EQ(state->stylePreset(DictationSurface::personal), StylePreset::casual);
    EXPECT_EQ(state->stylePreset(DictationSurface::email), StylePreset::formal);
    EXPECT_EQ(state->stylePreset(DictationSurface::other), StylePreset::casual);
    EXPECT_EQ(selectedPreset(), QStringLiteral("preset_very_casual"));
    const QString slackAfter = state->stylePromptModifier(std::nullopt, QStringLiteral("Slack"));
    EXPECT_NE(slackAfter, slackBefore);
    EXPECT_EQ(slackAfter, StylePresets::promptModifier(StylePreset::veryCasual));

    // The summary's "Изменить" selects its surface; a new view starts at personal again.
    auto* emailRow = tab.findChild<QWidget*>(QStringLiteral("summary_email"));
    ASSERT_NE(emailRow, nullptr);
    emailRow->findChild<QPushButton*>(QStringLiteral("summaryChange"))->click();
    EXPECT_EQ(tab.selectedSurface(), DictationSurface::email);
    // The chosen presets live in the state, but the surface on show belongs to the view, so a
    // second view over the same state does not take over email.
    StyleTabView fresh(*state);
    EXPECT_EQ(fresh.selectedSurface(), DictationSurface::personal);
}

// ---- Help

// The privacy card names the folder the history really is in.
TEST_F(TabViewsTest, HelpSaysWhereTheHistoryIsKept)
{
    auto state = fixture.makeState();
    HelpTabView tab(*state, env);
    tab.show();
    const QList<QWidget*> cards = visibleChildren(&tab, QStringLiteral("helpCard_03"));
    ASSERT_EQ(cards.size(), 1);
    const QString text = cards.first()->findChild<RunsLabel*>(QStringLiteral("helpCardText"))->text();
    // The expected path is asked from the store itself, so the card cannot name a folder the
    // history is not kept in. The sentence must end right after it.
    EXPECT_TRUE(text.endsWith(QStringLiteral("в папке ") + AppPaths::shownPath(PipelineHistoryStore::defaultFolder()) +
                              QStringLiteral(".")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Library")));

    const QString home = QDir::homePath();
    EXPECT_EQ(AppPaths::shownPath(home + QStringLiteral("/.local/share/ZerbKorvel")),
              QStringLiteral("~/.local/share/ZerbKorvel"));
    EXPECT_EQ(AppPaths::shownPath(home), QStringLiteral("~"));
    // The home path must match as a whole folder. With a home of /home/u this is /home/uother/x,
    // which merely begins with the same letters and has to stay unshortened.
    EXPECT_EQ(AppPaths::shownPath(home + QStringLiteral("other/x")), home + QStringLiteral("other/x"));
    EXPECT_EQ(AppPaths::shownPath(QStringLiteral("/var/lib/z")), QStringLiteral("/var/lib/z"));
}

TEST_F(TabViewsTest, HelpNamesTheHoldShortcutAndOpensTheRepository)
{
    auto state = fixture.makeState();
    HelpTabView tab(*state, env);
    tab.show();
    // Looks the card up at each call, as the view may replace it when the shortcut changes.
    // first() needs a visible card, which is why the number is asserted again after the change.
    auto firstCard = [&] {
        return visibleChildren(&tab, QStringLiteral("helpCard_01"))
            .first()
            ->findChild<RunsLabel*>(QStringLiteral("helpCardText"));
    };
    EXPECT_TRUE(firstCard()->text().startsWith(QStringLiteral("Удержи ") +
                                               state->shortcutPreferences().holdShortcut().displayName() +
                                               QString::fromUtf8(" → говори")));
    // Changed while the tab is open: the card must follow without a new visit, and it puts the
    // binding's name into the sentence even when that is "Disabled".
    state->shortcutPreferences().setHoldShortcut(ShortcutBinding::disabled());
    settle();
    ASSERT_EQ(state->shortcutPreferences().holdShortcut().displayName(), QStringLiteral("Disabled"));
    ASSERT_EQ(visibleChildren(&tab, QStringLiteral("helpCard_01")).size(), 1);
    EXPECT_TRUE(firstCard()->text().startsWith(QString::fromUtf8("Удержи Disabled → говори")))
        << firstCard()->text().toStdString();

    tab.findChild<QPushButton*>(QStringLiteral("githubLink"))->click();
    tab.findChild<QPushButton*>(QStringLiteral("issuesLink"))->click();
    // The environment notes the addresses instead of opening a browser. The order of the list is
    // that of the clicks.
    ASSERT_EQ(env.opened.size(), 2);
    EXPECT_EQ(env.opened[0], MainWindowEnvironment::repositoryURL());
    EXPECT_EQ(env.opened[1].toString(), MainWindowEnvironment::repositoryURL().toString() + QStringLiteral("/issues"));
    EXPECT_EQ(env.opened[0].scheme(), QStringLiteral("https"));
}
