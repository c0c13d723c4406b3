#include "MainWindowTestSupport.h"
#include "app/AppState.h"
#include "audio/WavFileWriter.h"
#include "history/PipelineHistoryStore.h"
#include "mainwindow/DictionaryTabView.h"
#include "mainwindow/HelpTabView.h"
#include "mainwindow/HistoryTabView.h"
#include "mainwindow/RunAudioPlayer.h"
#include "mainwindow/ScratchpadTabView.h"
#include "mainwindow/StyleTabView.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "processing/StylePreset.h"
#include "support/AppStateFixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVariantAnimation>

using MainWindowTests::RecordingEnvironment;
using MainWindowTests::run;

namespace {

template <typename T = QWidget> QList<T*> visibleChildren(QWidget* root, const QString& name)
{
    QList<T*> out;
    for (T* w : root->findChildren<T*>(name))
        if (!w->isHidden() && w->isVisibleTo(root))
            out << w;
    return out;
}

void settle()
{
    QCoreApplication::processEvents();
}

class TabViewsTest : public ::testing::Test {
protected:
    void SetUp() override { env.clock = &fixture.scheduler; }

    AppStateFixture fixture;
    RecordingEnvironment env;
};

} // namespace

// ---- History

class HistoryTabTest : public TabViewsTest {
protected:
    void SetUp() override
    {
        TabViewsTest::SetUp();
        // The runs go into the real database before the state loads it.
        QDir().mkpath(AppState::audioStorageDirectory());
        audioPath = AppState::audioStorageDirectory() + QStringLiteral("/run-with-audio.wav");
        // A real recording behind the name that leads out of the folder too, so only the
        // name check keeps it from being played.
        for (const QString& path : {audioPath, AppState::audioStorageDirectory() + QStringLiteral("/../outside.wav")}) {
            WavFileWriter wav;
            ASSERT_TRUE(wav.open(path, 16000).ok());
            const std::vector<int16_t> silence(1600, 0);
            ASSERT_TRUE(wav.write(silence.data(), qsizetype(silence.size())).ok());
            wav.close();
        }
        const QDateTime now = QDateTime::currentDateTime();
        PipelineHistoryStore store;
        ASSERT_TRUE(store.isStoreLoaded());
        const PipelineHistoryItem items[] = {
            run(now.addSecs(-300), "raw one", "  Привет, мир  ", QStringLiteral("Telegram"),
                QStringLiteral("run-with-audio.wav")),
            run(now.addSecs(-200), "Hello world", "", std::nullopt, QStringLiteral("../outside.wav")),
            run(now.addSecs(-100), "третья запись", "Третья запись готова"),
        };
        for (const PipelineHistoryItem& item : items)
            ASSERT_TRUE(store.append(item, AppState::maxPipelineHistoryCount).ok());
        state = fixture.makeState();
        ASSERT_EQ(state->pipelineHistory().size(), 3);
        tab = std::make_unique<HistoryTabView>(*state, env);
        tab->resize(900, 700);
        tab->show();
    }
    void TearDown() override
    {
        tab.reset();
        state.reset();
    }
    QWidget* rowOf(const QString& rawTranscript) const
    {
        for (QWidget* row : visibleChildren(tab.get(), QStringLiteral("historyRow")))
            for (const PipelineHistoryItem& item : state->pipelineHistory())
                if (item.rawTranscript() == rawTranscript &&
                    row->property("runID").toString() == item.id().toString(QUuid::WithoutBraces))
                    return row;
        return nullptr;
    }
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
    EXPECT_EQ(env.copies, QStringList{QString::fromUtf8("Привет, мир")});
    rowOf(QStringLiteral("Hello world"))->findChild<QPushButton*>(QStringLiteral("copyButton"))->click();
    EXPECT_EQ(env.copies.last(), QStringLiteral("Hello world")) << "an empty cleaned text copies the raw one";
}

TEST_F(HistoryTabTest, DeleteRemovesTheRunFromTheDatabaseWithItsRecording)
{
    QWidget* row = rowOf(QStringLiteral("raw one"));
    ASSERT_NE(row, nullptr);
    row->findChild<QPushButton*>(QStringLiteral("deleteButton"))->click();
    settle();
    EXPECT_EQ(state->pipelineHistory().size(), 2);
    EXPECT_EQ(rowOf(QStringLiteral("raw one")), nullptr);
    EXPECT_EQ(count(), QString::fromUtf8("2 записи"));
    EXPECT_FALSE(QFile::exists(audioPath));
    // What a restart would load.
    PipelineHistoryStore reopened;
    const QList<PipelineHistoryItem> stored = reopened.loadAllHistory();
    ASSERT_EQ(stored.size(), 2);
    for (const PipelineHistoryItem& item : stored)
        EXPECT_NE(item.rawTranscript(), QStringLiteral("raw one"));
}

TEST_F(HistoryTabTest, PlaybackOpensOnlyRecordingsInsideTheAudioFolder)
{
    QWidget* withAudio = rowOf(QStringLiteral("raw one"));
    ASSERT_NE(withAudio, nullptr);
    EXPECT_EQ(rowOf(QStringLiteral("Hello world"))->findChild<QPushButton*>(QStringLiteral("playButton")), nullptr)
        << "a name leading out of the folder is never played";
    // The store already drops such a name as it loads; the tab refuses one on its own too.
    QList<PipelineHistoryItem> runs = state->pipelineHistory();
    runs.prepend(
        run(QDateTime::currentDateTime(), "leads outside", "", std::nullopt, QStringLiteral("../outside.wav")));
    state->setPipelineHistory(runs);
    settle();
    QWidget* outside = rowOf(QStringLiteral("leads outside"));
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->findChild<QPushButton*>(QStringLiteral("playButton")), nullptr);
    EXPECT_FALSE(tab->audioPlayer().play(runs.first()));
    EXPECT_FALSE(tab->audioPlayer().playingItem().has_value());
    EXPECT_EQ(rowOf(QStringLiteral("третья запись"))->findChild<QPushButton*>(QStringLiteral("playButton")), nullptr);
    withAudio = rowOf(QStringLiteral("raw one"));
    ASSERT_NE(withAudio, nullptr);
    auto* play = withAudio->findChild<QPushButton*>(QStringLiteral("playButton"));
    ASSERT_NE(play, nullptr);
    play->click();
    ASSERT_NE(tab->audioPlayer().player(), nullptr);
    EXPECT_EQ(tab->audioPlayer().player()->source(), QUrl::fromLocalFile(audioPath));
    settle();
    play = rowOf(QStringLiteral("raw one"))->findChild<QPushButton*>(QStringLiteral("playButton"));
    EXPECT_EQ(play->toolTip(), QStringLiteral("Остановить")) << "the playing run offers stop";
    play->click();
    EXPECT_FALSE(tab->audioPlayer().playingItem().has_value());
    settle();
    play = rowOf(QStringLiteral("raw one"))->findChild<QPushButton*>(QStringLiteral("playButton"));
    EXPECT_EQ(play->toolTip(), QStringLiteral("Прослушать"));
}

// Deleting a run or a new run arriving keeps the list where the user scrolled it.
TEST_F(TabViewsTest, TheHistoryKeepsItsScrollPlaceWhenTheRunsChange)
{
    auto state = fixture.makeState();
    const QDateTime now = QDateTime::currentDateTime();
    QList<PipelineHistoryItem> runs;
    for (int i = 0; i < 20; ++i)
        runs << run(now.addSecs(-60 * (i + 1)), QStringLiteral("запись %1").arg(i), QString());
    state->setPipelineHistory(runs);
    HistoryTabView tab(*state, env);
    tab.resize(900, 600);
    tab.show();
    settle();
    auto* scroll = tab.findChild<QScrollArea*>(QStringLiteral("historyScroll"));
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 600);
    scroll->verticalScrollBar()->setValue(500);

    runs.removeAt(15);
    state->setPipelineHistory(runs);
    settle();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 500) << "after a delete";

    runs.prepend(run(now, QStringLiteral("новая"), QString()));
    state->setPipelineHistory(runs);
    settle();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 500) << "after a new run";
    EXPECT_EQ(tab.findChildren<QScrollArea*>(QStringLiteral("historyScroll")).size(), 1);
}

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
    auto state = fixture.makeState();
    state->setCustomVocabulary(QStringLiteral("старое"));
    state->setVocabularySuggestions({{QString::fromUtf8("гамма"), QStringLiteral("из диктовки"), QDateTime()},
                                     {QString::fromUtf8("Дельта"), QStringLiteral("из диктовки"), QDateTime()}});
    auto tab = std::make_unique<DictionaryTabView>(*state);
    tab->show();
    settle();
    EXPECT_EQ(tab->editor()->toPlainText(), QString::fromUtf8("старое"));
    EXPECT_EQ(visibleChildren(tab.get(), QStringLiteral("suggestionRow")).size(), 2);

    tab->editor()->setPlainText(QString::fromUtf8("альфа;  бета\n\n,"));
    settle();
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("editorWordCount"))->text(), QString::fromUtf8("2 слова"));
    EXPECT_EQ(visibleChildren(tab.get(), QStringLiteral("vocabularyChip")).size(), 2);
    tab->findChild<QPushButton*>(QStringLiteral("saveVocabulary"))->click();
    EXPECT_EQ(state->customVocabulary(), QString::fromUtf8("альфа, бета"));
    EXPECT_EQ(fixture.defaults.defaults->string(QStringLiteral("custom_vocabulary")), QString::fromUtf8("альфа, бета"));
    EXPECT_EQ(tab->editor()->toPlainText(), QString::fromUtf8("альфа;  бета\n\n,")) << "the editor keeps the typing";

    auto buttonOf = [&](const char* term, const char* name) -> QPushButton* {
        for (QWidget* row : visibleChildren(tab.get(), QStringLiteral("suggestionRow")))
            if (row->property("term").toString() == QString::fromUtf8(term))
                return row->findChild<QPushButton*>(QString::fromLatin1(name));
        return nullptr;
    };
    tab->editor()->setPlainText(QStringLiteral("несохранённое"));
    ASSERT_NE(buttonOf("гамма", "acceptSuggestion"), nullptr);
    buttonOf("гамма", "acceptSuggestion")->click();
    settle();
    EXPECT_EQ(state->customVocabulary(), QString::fromUtf8("альфа, бета\nгамма"));
    EXPECT_EQ(tab->editor()->toPlainText(), QString::fromUtf8("альфа, бета\nгамма"));
    EXPECT_EQ(tab->findChild<QLabel*>(QStringLiteral("editorWordCount"))->text(), QString::fromUtf8("3 слова"));
    ASSERT_EQ(state->vocabularySuggestions().size(), 1);

    ASSERT_NE(buttonOf("Дельта", "dismissSuggestion"), nullptr);
    buttonOf("Дельта", "dismissSuggestion")->click();
    settle();
    EXPECT_TRUE(state->vocabularySuggestions().isEmpty());
    EXPECT_TRUE(state->vocabularyDismissed().contains(QString::fromUtf8("дельта")));
    EXPECT_EQ(state->customVocabulary(), QString::fromUtf8("альфа, бета\nгамма"));
    EXPECT_TRUE(visibleChildren(tab.get(), QStringLiteral("suggestionList")).isEmpty());

    // A fresh visit fills the editor from what is stored, and a restart reads the same.
    tab = std::make_unique<DictionaryTabView>(*state);
    EXPECT_EQ(tab->editor()->toPlainText(), QString::fromUtf8("альфа, бета\nгамма"));
    tab.reset();
    state.reset();
    auto restarted = fixture.makeState();
    EXPECT_EQ(restarted->customVocabulary(), QString::fromUtf8("альфа, бета\nгамма"));
    EXPECT_TRUE(restarted->vocabularyDismissed().contains(QString::fromUtf8("дельта")));
}

// ---- Scratchpad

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
    for (const Step& step : {Step{0, 0, -h}, Step{100, 0.5, -qRound(0.5 * h)}, Step{200, 1, 0}}) {
        transition->setCurrentTime(step.ms);
        EXPECT_NEAR(opacity->opacity(), step.opacity, 1e-9) << "in at " << step.ms;
        EXPECT_EQ(badge->y(), step.y) << "in at " << step.ms;
    }
    EXPECT_NE(transition->state(), QAbstractAnimation::Running);
    fixture.scheduler.advance(1600);
    EXPECT_FALSE(tab.isCopiedBadgeShown());
    ASSERT_EQ(transition->state(), QAbstractAnimation::Running);
    EXPECT_EQ(transition->duration(), 300);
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
    transition->setCurrentTime(50);
    tab.hide();
    EXPECT_NE(transition->state(), QAbstractAnimation::Running);
    EXPECT_EQ(opacity->opacity(), 1);
    EXPECT_EQ(badge->y(), 0);
    fixture.scheduler.advance(1600);
    EXPECT_NE(transition->state(), QAbstractAnimation::Running);
    EXPECT_EQ(opacity->opacity(), 0);
    copy->click();
    EXPECT_NE(transition->state(), QAbstractAnimation::Running);
    EXPECT_EQ(opacity->opacity(), 1);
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
    QTest::keyClicks(editor, QStringLiteral("a  b"));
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
    fixture.scheduler.advance(1000);
    copy->click();
    fixture.scheduler.advance(599);
    EXPECT_TRUE(tab->isCopiedBadgeShown());
    fixture.scheduler.advance(1);
    EXPECT_FALSE(tab->isCopiedBadgeShown());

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

TEST_F(TabViewsTest, AStyleChoiceChangesOnlyItsSurfaceAndTheNextPrompt)
{
    auto state = fixture.makeState();
    StyleTabView tab(*state);
    tab.show();
    EXPECT_EQ(tab.selectedSurface(), DictationSurface::personal);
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
    const QString slackBefore = state->stylePromptModifier(std::nullopt, QStringLiteral("Slack"));
    tab.findChild<QAbstractButton*>(QStringLiteral("preset_very_casual"))->click();
    settle();
    EXPECT_EQ(state->stylePreset(DictationSurface::work), StylePreset::veryCasual);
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
    EXPECT_TRUE(text.endsWith(QStringLiteral("в папке ") + AppPaths::shownPath(PipelineHistoryStore::defaultFolder()) +
                              QStringLiteral(".")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Library")));

    const QString home = QDir::homePath();
    EXPECT_EQ(AppPaths::shownPath(home + QStringLiteral("/.local/share/ZerbKorvel")),
              QStringLiteral("~/.local/share/ZerbKorvel"));
    EXPECT_EQ(AppPaths::shownPath(home), QStringLiteral("~"));
    EXPECT_EQ(AppPaths::shownPath(home + QStringLiteral("other/x")), home + QStringLiteral("other/x"));
    EXPECT_EQ(AppPaths::shownPath(QStringLiteral("/var/lib/z")), QStringLiteral("/var/lib/z"));
}

TEST_F(TabViewsTest, HelpNamesTheHoldShortcutAndOpensTheRepository)
{
    auto state = fixture.makeState();
    HelpTabView tab(*state, env);
    tab.show();
    auto firstCard = [&] {
        return visibleChildren(&tab, QStringLiteral("helpCard_01"))
            .first()
            ->findChild<RunsLabel*>(QStringLiteral("helpCardText"));
    };
    EXPECT_TRUE(firstCard()->text().startsWith(QStringLiteral("Удержи ") + state->holdShortcut().displayName() +
                                               QString::fromUtf8(" → говори")));
    state->setHoldShortcut(ShortcutBinding::disabled());
    settle();
    ASSERT_EQ(state->holdShortcut().displayName(), QStringLiteral("Disabled"));
    ASSERT_EQ(visibleChildren(&tab, QStringLiteral("helpCard_01")).size(), 1);
    EXPECT_TRUE(firstCard()->text().startsWith(QString::fromUtf8("Удержи Disabled → говори")))
        << firstCard()->text().toStdString();

    tab.findChild<QPushButton*>(QStringLiteral("githubLink"))->click();
    tab.findChild<QPushButton*>(QStringLiteral("issuesLink"))->click();
    ASSERT_EQ(env.opened.size(), 2);
    EXPECT_EQ(env.opened[0], MainWindowEnvironment::repositoryURL());
    EXPECT_EQ(env.opened[1].toString(), MainWindowEnvironment::repositoryURL().toString() + QStringLiteral("/issues"));
    EXPECT_EQ(env.opened[0].scheme(), QStringLiteral("https"));
}
