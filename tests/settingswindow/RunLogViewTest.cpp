// The run log tab: its list kept by run id across reloads, each card's actions (retry,
// export, copy, delete) and the expanded pipeline details.
#include "settingswindow/RunLogView.h"
#include "RunLogFixture.h"
#include "FakeAudioPreviewBackend.h"
#include "SettingsWindowFixture.h"
#include "app/AppState.h"
#include "history/PipelineHistoryStore.h"
#include "platform/x11/X11Clipboard.h"
#include "settingswindow/AudioPreviewPlayer.h"
#include "settingswindow/AudioPreviewPlayerView.h"
#include "settingswindow/RunLogEntryView.h"
#include "settingswindow/SettingsView.h"
#include "support/AppLook.h"
#include "support/EventLoopWait.h"
#include "support/LayoutCheck.h"
#include "ui/SettingsStyle.h"
#include "ui/ZerbKorvelTheme.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QVariantAnimation>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

namespace {

// ----- The list

TEST(RunLogList, WithoutRunsShowsTheEmptyStateAndCannotClear)
{
    // Two widgets are under test: the page that the settings factory makes for the tab, and the
    // fixture's own view, which the remaining checks use.
    RunLogFixture f;
    f.start({});
    // The factory gets no parent, so the unique_ptr is the page's only owner. Being declared after
    // the fixture, the page is destroyed before the state it was built on.
    std::unique_ptr<QWidget> page(SettingsView::makePage(SettingsTab::runLog, *f.state, f.environment(), nullptr));
    EXPECT_TRUE(qobject_cast<RunLogView*>(page.get())) << "the run-log tab shows the run log";
    EXPECT_FALSE(f.view->clearButton()->isEnabled());
    EXPECT_TRUE(child(f.view.get(), "runLogEmpty")->isVisible());
    EXPECT_FALSE(child(f.view.get(), "runLogScroll")->isVisible());
    EXPECT_EQ(child<QLabel>(f.view.get(), "runLogNote")->text(),
              "Хранится локально. Сохраняется только 20 последних запусков.");
}

TEST(RunLogList, ClearingRemovesEveryCardAndTheRecordings)
{
    RunLogFixture f;
    PipelineHistoryItem::Fields a = run("first");
    a.audioFileName = f.saveAudio("a.wav");
    PipelineHistoryItem::Fields b = run("second");
    // The second run is passed last but is 60 seconds newer, so it has to come out as card 0.
    b.timestamp = a.timestamp.addSecs(60);
    AppState& state = f.start({a, b});
    ASSERT_EQ(f.view->entries().size(), 2);
    EXPECT_EQ(f.card(0)->item().postProcessedTranscript(), "second") << "newest first";
    EXPECT_EQ(f.card(0)->x(), 20);
    // Together with x = 20 this leaves the same margin on the right: in a list 760 wide a card is
    // 720 wide and ends at 740.
    EXPECT_EQ(f.card(0)->width(), child(f.view.get(), "runLogList")->width() - 40);
    EXPECT_TRUE(f.view->clearButton()->isEnabled());
    EXPECT_FALSE(child(f.view.get(), "runLogEmpty")->isVisible());

    f.view->clearButton()->click();
    settle();
    EXPECT_TRUE(state.pipelineHistory().isEmpty());
    EXPECT_TRUE(f.view->entries().isEmpty());
    EXPECT_TRUE(child(f.view.get(), "runLogEmpty")->isVisible());
    EXPECT_FALSE(f.view->clearButton()->isEnabled());
    // Clearing has to delete the file as well as the row; otherwise the recording would stay on
    // disk with no run naming it.
    EXPECT_FALSE(QFile::exists(AudioStorage::audioStorageDirectory() + "/a.wav"));
}

TEST(RunLogList, AReloadAfterARetryKeepsEachCardWithItsExpansion)
{
    RunLogFixture f;
    // The retry button needs both an error status and a recording, so the run gets the two
    // together.
    PipelineHistoryItem::Fields failed = run("old text", "Error: upload failed");
    failed.audioFileName = f.saveAudio("failed.wav");
    PipelineHistoryItem::Fields other = run("other");
    // The other run is 60 seconds older, which fixes the order: the failed run is the first in the
    // history and the first card. The checks at the end rely on it.
    other.timestamp = failed.timestamp.addSecs(-60);
    AppState& state = f.start({failed, other});
    // Both pointers are taken before the reload and compared after it, so a list that built new
    // cards instead of keeping the old ones would be noticed.
    RunLogEntryView* failedCard = f.view->entry(failed.id);
    RunLogEntryView* otherCard = f.view->entry(other.id);
    ASSERT_TRUE(failedCard && otherCard);
    button(failedCard, "runLogExpand")->click();
    finishMotion(f.view.get());
    ASSERT_TRUE(failedCard->isExpanded());
    // The rotation is read after finishMotion, so 90 is the value at rest and not one on the way.
    EXPECT_EQ(button(failedCard, "runLogExpand")->property("rotation").toDouble(), 90);
    ASSERT_TRUE(button(failedCard, "runLogRetry")->isVisible());

    // This state has no cloud service: the retry fails on the next turn of the loop and
    // rewrites the stored run, which reloads the whole list.
    button(failedCard, "runLogRetry")->click();
    // No event loop runs between the click and these checks, so the busy state is seen before the
    // failure can end it.
    EXPECT_TRUE(failedCard->isRetrying());
    EXPECT_FALSE(button(failedCard, "runLogRetry")->isEnabled());
    QWidget* busy = failedCard->findChild<QWidget*>("runLogRetryBusy");
    ASSERT_NE(busy, nullptr) << "a progress ring while the retry runs";
    EXPECT_TRUE(busy->isVisible());
    // Proves that the history change was signalled during the wait. Without the flag, unchanged
    // cards could simply mean that nothing was reloaded.
    bool reloaded = false;
    QObject::connect(&state, &AppState::pipelineHistoryChanged, [&] { reloaded = true; });
    ASSERT_TRUE(waitFor([&] { return state.retryingItemIDs().isEmpty(); }));
    ASSERT_TRUE(reloaded);

    EXPECT_EQ(f.view->entry(failed.id), failedCard) << "the card stays with its run";
    EXPECT_TRUE(failedCard->isExpanded());
    EXPECT_FALSE(otherCard->isExpanded());
    EXPECT_FALSE(failedCard->isRetrying());
    EXPECT_TRUE(button(failedCard, "runLogRetry")->isEnabled());
    // findChild also finds hidden widgets, so a null result means that the ring is gone from the
    // card, not just out of sight.
    EXPECT_EQ(failedCard->findChild<QWidget*>("runLogRetryBusy"), nullptr);
    // The details show the rewritten run.
    const QString status = state.pipelineHistory().first().postProcessingStatus();
    // The exact failure text is left open. It only has to differ from the seeded status, which
    // shows that the run was rewritten, and the label then has to agree with the stored run.
    EXPECT_NE(status, "Error: upload failed");
    EXPECT_EQ(child<QLabel>(failedCard, "runLogStatus")->text(), status);
    EXPECT_EQ(f.view->entries(), (QList<RunLogEntryView*>{failedCard, otherCard}));
}

// ----- The card's actions

TEST(RunLogEntry, DeleteRemovesTheStoredRunAndItsRecording)
{
    RunLogFixture f;
    PipelineHistoryItem::Fields gone = run("delete me");
    gone.audioFileName = f.saveAudio("gone.wav");
    PipelineHistoryItem::Fields kept = run("keep me");
    kept.timestamp = gone.timestamp.addSecs(-60);
    // The neighbour gets a recording of its own, so that a deletion reaching beyond the chosen run
    // would show up as a missing file.
    kept.audioFileName = f.saveAudio("kept.wav");
    AppState& state = f.start({gone, kept});
    RunLogEntryView* keptCard = f.view->entry(kept.id);
    // Expanded beforehand, so that the later check shows the remaining card keeping its state
    // while the one beside it is removed.
    button(keptCard, "runLogExpand")->click();

    button(f.view->entry(gone.id), "runLogDelete")->click();
    finishMotion(f.view.get());
    ASSERT_EQ(state.pipelineHistory().size(), 1);
    EXPECT_EQ(f.view->entries(), QList<RunLogEntryView*>{keptCard});
    EXPECT_EQ(f.view->entry(gone.id), nullptr);
    EXPECT_TRUE(keptCard->isExpanded());
    EXPECT_FALSE(QFile::exists(AudioStorage::audioStorageDirectory() + "/gone.wav"));
    EXPECT_TRUE(QFile::exists(AudioStorage::audioStorageDirectory() + "/kept.wav"));
    // The view is destroyed before the restart, and its cards with it. From here on keptCard must
    // not be used, and the checks compare only the run's id.
    f.view.reset();
    // The store no longer has the row: the next start sees only the kept run.
    AppState& again = f.restart();
    ASSERT_EQ(again.pipelineHistory().size(), 1);
    EXPECT_EQ(again.pipelineHistory().first().id(), kept.id);
}

// The entries of a ZIP archive with their bytes, read with libarchive.
QMap<QString, QByteArray> readZip(const QString& path)
{
    // Keyed by the path inside the archive, so keys() comes out sorted whatever the order of
    // writing, and a repeated path would keep only its last content. A file that cannot be opened
    // adds a test failure and gives an empty map.
    QMap<QString, QByteArray> entries;
    archive* reader = archive_read_new();
    // ZIP is the only format enabled, so an archive of another kind is not accepted by mistake.
    archive_read_support_format_zip(reader);
    // 10240 is the block size in bytes for reading the file, not a limit on its length.
    if (archive_read_open_filename(reader, QFile::encodeName(path).constData(), 10240) != ARCHIVE_OK) {
        ADD_FAILURE() << "not a readable ZIP: " << archive_error_string(reader);
        archive_read_free(reader);
        return entries;
    }
    archive_entry* entry = nullptr;
    // Any result other than ARCHIVE_OK ends the loop, the regular end of the archive included.
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        QByteArray bytes;
        char chunk[4096];
        la_ssize_t n = 0;
        // Each call returns the number of bytes read, 0 at the end of the entry and a negative
        // value on an error. An entry of 5000 bytes arrives as 4096, then 904, then 0.
        while ((n = archive_read_data(reader, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, n);
        // Tells the two ways out of the loop apart: 0 is a complete entry, a negative count a
        // failed read.
        EXPECT_GE(n, 0) << archive_error_string(reader);
        entries.insert(QString::fromUtf8(archive_entry_pathname(entry)), bytes);
    }
    // This also closes the file. The entry pointer belongs to the reader, so it is not freed on
    // its own and is invalid afterwards.
    archive_read_free(reader);
    return entries;
}

TEST(RunLogEntry, ExportWritesTheRunAsAZipTestCase)
{
    RunLogFixture f;
    PipelineHistoryItem::Fields fields = run("exported text");
    // The length is explicit because the data holds zero bytes: without it the array would end
    // after the first five. 28 covers the 27 bytes written in the literal and its closing zero.
    const QByteArray recording("RIFF\x24\x00\x00\x00WAVE recorded bytes", 28);
    fields.audioFileName = f.saveAudio("export.wav", recording);
    fields.contextScreenshotDataURL = jpegDataURL(16, 8);
    f.start({fields});

    button(f.card(0), "runLogExport")->click();
    // The click hands back no dialog, so it is searched for among the application's top-level
    // widgets until one is visible.
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible())
                dialog = d;
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->windowTitle(), "Export Test Case");
    QTemporaryDir destination;
    const QString zip = destination.filePath("case.zip");
    dialog->selectFile(zip);
    // QFileDialog overrides accept() as a protected method, while QDialog declares it public. The
    // cast makes the call compile, and virtual dispatch still reaches the file dialog's own
    // version.
    static_cast<QDialog*>(dialog)->accept(); // the Save button
    ASSERT_TRUE(waitFor([&] { return QFile::exists(zip); }, 20000));
    // The file can exist before its content is complete, so it is read only once the global thread
    // pool has no work left.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));

    const QMap<QString, QByteArray> entries = readZip(zip);
    EXPECT_EQ(entries.keys(), (QStringList{"case.json", "export.wav", "screenshot.jpg"}));
    EXPECT_EQ(entries.value("export.wav"), recording);
    // A JPEG starts with the bytes FF D8, so this shows that the image was decoded from its data
    // URL and not stored as the URL's text.
    EXPECT_EQ(entries.value("screenshot.jpg").left(2), QByteArray("\xff\xd8", 2));
    const QJsonObject record = QJsonDocument::fromJson(entries.value("case.json")).object();
    EXPECT_FALSE(record.isEmpty());
    // Searched for in the raw bytes, so the test does not depend on which field of the record
    // holds the transcript.
    EXPECT_TRUE(entries.value("case.json").contains("exported text"));
}

TEST(RunLogEntry, CopyConfirmsUntilOneAndAHalfSecondsAfterTheLatestCopy)
{
    RunLogFixture f;
    X11Clipboard clipboard;
    PipelineHistoryItem::Fields fields = run("cleaned words");
    fields.rawTranscript = "raw words";
    {
        // The run is written, and the store object is gone again, before make() builds the state
        // that is to load it.
        PipelineHistoryStore store;
        ASSERT_TRUE(store.append(PipelineHistoryItem(fields), 20).ok());
    }
    AppState& state = f.make();
    SettingsWindowEnvironment environment = f.environment();
    // Replaces the fixture's clipboard with the X11 one, so the copied text can be read back
    // through Qt. The clipboard is declared before the view and therefore outlives it.
    environment.clipboard = &clipboard;
    RunLogView view(state, environment, f.audio);
    view.resize(760, 900);
    view.show();
    settle();
    RunLogEntryView* card = view.entries().first();
    QAbstractButton* copy = button(card, "runLogCopy");
    EXPECT_EQ(copy->toolTip(), "Скопировать текст");

    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "cleaned words");
    // Plain text must be the only format on offer, with no rich text beside it.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
    EXPECT_EQ(symbolOf(card, "runLogCopy"), "checkmark");
    EXPECT_EQ(copy->toolTip(), "Текст скопирован");
    // Time moves only by these calls. With copies at 0 and 1000 ms the confirmation is due to end
    // at 2500: it still shows at 2000 and 2499 and is gone at 2500. Had the first copy's timer
    // stayed in force, it would have vanished at 1500.
    f.scheduler.advance(1000);
    copy->click(); // again, 1 s later: the 1.5 s start over
    f.scheduler.advance(1000);
    EXPECT_EQ(symbolOf(card, "runLogCopy"), "checkmark") << "2 s after the first copy, 1 s after the second";
    f.scheduler.advance(499);
    EXPECT_EQ(symbolOf(card, "runLogCopy"), "checkmark");
    f.scheduler.advance(1);
    EXPECT_EQ(symbolOf(card, "runLogCopy"), "doc.on.doc");
    EXPECT_EQ(copy->toolTip(), "Скопировать текст");

    // The two transcript boxes each keep their own feedback.
    button(card, "runLogExpand")->click();
    QAbstractButton* raw = button(card, "runLogRawCopy");
    QAbstractButton* cleaned = button(card, "runLogCleanedCopy");
    // Counted from this click, the cleaned text is copied at 700 ms. At 1500 the raw box is back
    // to its normal tooltip while the cleaned one, 800 ms old, still confirms; that one ends at
    // 2200. A shared timer would end both at once.
    raw->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "raw words");
    EXPECT_EQ(raw->toolTip(), "Дословный текст скопирован");
    EXPECT_EQ(cleaned->toolTip(), "Скопировать очищенный текст");
    EXPECT_EQ(symbolOf(card, "runLogCopy"), "doc.on.doc");
    f.scheduler.advance(700);
    cleaned->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "cleaned words");
    f.scheduler.advance(800);
    EXPECT_EQ(raw->toolTip(), "Скопировать как есть");
    EXPECT_EQ(cleaned->toolTip(), "Очищенный текст скопирован");
    f.scheduler.advance(700);
    EXPECT_EQ(cleaned->toolTip(), "Скопировать очищенный текст");
}

// The two transcripts of a run and what they must lead to. The summary line does not fall back to
// the raw text but the copy does: with only "raw words" stored, the card reads "(no transcript)"
// and still copies "raw words".
struct CopyCase {
    const char* name;
    const char* cleaned;
    const char* raw;
    const char* summary;
    const char* copied; // nullptr: the copy icon is disabled
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CopyCase. Failures then print the case's name instead of the struct's bytes.
void PrintTo(const CopyCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunLogCopyText : public ::testing::TestWithParam<CopyCase> {};

TEST_P(RunLogCopyText, CopiesTheCleanedTextElseTheRawOne)
{
    const CopyCase& c = GetParam();
    RunLogFixture f;
    PipelineHistoryItem::Fields fields = run(QString::fromUtf8(c.cleaned));
    fields.rawTranscript = QString::fromUtf8(c.raw);
    f.start({fields});
    RunLogEntryView* card = f.card(0);
    // The expected summary is compared with the property and not with the label's text, since a
    // long transcript is cut to a single line there.
    EXPECT_EQ(child<QLabel>(card, "runLogTranscript")->property("fullText").toString(), QString::fromUtf8(c.summary));
    QAbstractButton* copy = button(card, "runLogCopy");
    EXPECT_EQ(copy->isEnabled(), c.copied != nullptr);
    // click() on a disabled button does nothing in Qt, so the case without any text must leave the
    // clipboard with 0 writes.
    copy->click();
    EXPECT_EQ(f.clipboard.writes, c.copied ? 1 : 0);
    if (c.copied) {
        EXPECT_EQ(f.clipboard.text(), QString::fromUtf8(c.copied));
    }
}

// The name of each case becomes the last part of its test name, so it may contain only characters
// GoogleTest allows there, and no two may be equal.
INSTANTIATE_TEST_SUITE_P(RunLogEntry, RunLogCopyText,
                         ::testing::Values(CopyCase{"both", "Clean.", "raw", "Clean.", "Clean."},
                                           CopyCase{"onlyRaw", "", "raw words", "(no transcript)", "raw words"},
                                           CopyCase{"neither", "", "", "(no transcript)", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// A status, whether the run has a recording, and the two results. The error mark depends on the
// status alone; the retry button also needs audio to send again, so an error without a recording
// is marked but offers no retry.
struct ErrorCase {
    const char* status;
    bool withAudio;
    bool error;
    bool retry;
};

class RunLogErrorState : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RunLogErrorState, OnlyAnExactErrorPrefixMarksTheRun)
{
    const ErrorCase& c = GetParam();
    RunLogFixture f;
    PipelineHistoryItem::Fields fields = run("text", QString::fromUtf8(c.status));
    if (c.withAudio)
        fields.audioFileName = f.saveAudio("run.wav");
    f.start({fields});
    RunLogEntryView* card = f.card(0);
    EXPECT_EQ(card->isError(), c.error);
    EXPECT_EQ(child(card, "runLogErrorMark")->isVisible(), c.error);
    EXPECT_EQ(button(card, "runLogRetry")->isVisible(), c.retry);
    // The slot keeps its square, so export, copy and delete stay in place.
    EXPECT_EQ(child(card, "runLogRetrySlot")->width(), RunLogEntryView::actionIconSize);
    EXPECT_TRUE(child(card, "runLogRetrySlot")->isVisible());
}

// The prefix is compared as it stands: "Error:" with nothing after it counts, while a lower-case
// "error:" or a single leading space does not.
INSTANTIATE_TEST_SUITE_P(RunLogEntry, RunLogErrorState,
                         ::testing::Values(ErrorCase{"Error: timed out", true, true, true},
                                           ErrorCase{"Error:", false, true, false},
                                           ErrorCase{"error: timed out", true, false, false},
                                           ErrorCase{" Error: timed out", true, false, false},
                                           ErrorCase{"Post-processing succeeded", true, false, false}));

// ----- The expanded details

struct VocabularyCase {
    const char* text;
    // The expected terms, in the order of the text and with repeats kept.
    QStringList terms;
};

class RunLogVocabulary : public ::testing::TestWithParam<VocabularyCase> {};

TEST_P(RunLogVocabulary, SplitsAtCommasSemicolonsAndLineFeeds)
{
    EXPECT_EQ(RunLogEntryView::parseVocabulary(QString::fromUtf8(GetParam().text)), GetParam().terms);
}

// Pieces that are empty after trimming are dropped, so ", ;" gives no terms. Trimming takes tabs,
// no-break spaces and em spaces but not a carriage return: "one\r\ntwo" splits at the line feed
// and leaves "one\r". Spaces inside a term stay.
INSTANTIATE_TEST_SUITE_P(
    RunLogEntry, RunLogVocabulary,
    ::testing::Values(VocabularyCase{"alpha, beta;gamma\n delta", {"alpha", "beta", "gamma", "delta"}},
                      VocabularyCase{", ;", {}}, VocabularyCase{"", {}},
                      VocabularyCase{"\tKubernetes\xC2\xA0,gRPC\xE2\x80\x83", {"Kubernetes", "gRPC"}},
                      VocabularyCase{"one\r\ntwo", {"one\r", "two"}}, VocabularyCase{"same, same", {"same", "same"}},
                      VocabularyCase{"two words ; x", {"two words", "x"}}));

// Gives an empty list both when the card has no chip area and when that area holds no chips. A
// caller that needs to tell the two apart has to look for the section itself.
QStringList chipTexts(const QWidget* card)
{
    QStringList texts;
    if (const QWidget* chips = card->findChild<QWidget*>("runLogVocabularyChips"))
        for (const QLabel* chip : chips->findChildren<QLabel*>("vocabularyChip"))
            texts.append(chip->text());
    return texts;
}

TEST(RunLogDetails, ShowTheRunsAudioVocabularyAndSteps)
{
    RunLogFixture f;
    PipelineHistoryItem::Fields full = run("cleaned");
    full.customVocabulary = "alpha, beta;gamma\n delta";
    full.audioFileName = "missing.wav"; // the player copes with a file that is gone
    full.contextScreenshotDataURL = jpegDataURL(40, 400);
    PipelineHistoryItem::Fields bare = run("");
    bare.timestamp = full.timestamp.addSecs(-60);
    bare.rawTranscript.clear();
    bare.customVocabulary = ", ;";
    bare.contextSummary.clear();
    // One prompt becomes an empty string and the other loses its value altogether; in both cases
    // the card must leave out the disclosure.
    bare.contextPrompt = QString();
    bare.postProcessingPrompt.reset();
    bare.postProcessingStatus.clear();
    // The URL has the JPEG prefix, yet no screenshot is expected for this run, so the prefix alone
    // must not be enough to show one.
    bare.contextScreenshotDataURL = "data:image/jpeg;base64,bm90IGFuIGltYWdl";
    // The fake backend would report 3 seconds for this path. The expected "0:00 / 0:00" therefore
    // shows that the missing file decides, not the backend.
    f.audio.lengths.insert(AudioStorage::audioStorageDirectory() + "/missing.wav", 3.0);
    f.start({full, bare});
    RunLogEntryView* fullCard = f.view->entry(full.id);
    RunLogEntryView* bareCard = f.view->entry(bare.id);
    // The details are built on expanding, not merely hidden before, as findChild would return a
    // hidden widget too.
    EXPECT_EQ(fullCard->findChild<QWidget*>("runLogDetails"), nullptr) << "collapsed at first";
    // The cards are opened in two different ways, by the summary row and by the expand button, and
    // both have to work.
    button(fullCard, "runLogSummary")->click();
    button(bareCard, "runLogExpand")->click();
    finishMotion(f.view.get());

    auto* player = fullCard->findChild<AudioPlayerView*>();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->player().audioPath(), AudioStorage::audioStorageDirectory() + "/missing.wav");
    EXPECT_EQ(player->timeLabel()->text(), "0:00 / 0:00") << "a missing file has no length";
    EXPECT_EQ(chipTexts(fullCard), (QStringList{"alpha", "beta", "gamma", "delta"}));
    QWidget* shot = child(fullCard, "runLogScreenshot");
    // The image was requested as 40 by 400, so its full height would take over the card; the
    // preview is held to 120.
    EXPECT_EQ(shot->height(), 120);
    EXPECT_EQ(child(fullCard, "runLogCleanedTranscript")->findChild<QLabel*>("textBoxText")->text(), "cleaned");

    EXPECT_EQ(bareCard->findChild<AudioPlayerView*>(), nullptr);
    EXPECT_NE(bareCard->findChild<QWidget*>("runLogNoAudio"), nullptr);
    EXPECT_NE(bareCard->findChild<QWidget*>("runLogVocabulary"), nullptr) << "separators only: heading, no chips";
    EXPECT_TRUE(chipTexts(bareCard).isEmpty());
    EXPECT_EQ(bareCard->findChild<QWidget*>("runLogScreenshot"), nullptr);
    EXPECT_EQ(bareCard->findChild<QWidget*>("contextPrompt"), nullptr);
    EXPECT_EQ(bareCard->findChild<QWidget*>("postProcessingPrompt"), nullptr);
    EXPECT_NE(bareCard->findChild<QWidget*>("runLogEmptyTranscript"), nullptr);
    EXPECT_EQ(bareCard->findChild<QWidget*>("runLogRawCopy"), nullptr);
    EXPECT_EQ(bareCard->findChild<QWidget*>("runLogCleanedTranscript"), nullptr);
    EXPECT_TRUE(child<QLabel>(bareCard, "runLogStatus")->isVisible()) << "the status line shows even when empty";
    // The two placeholder captions are looked up by their text among all the labels of the card.
    QStringList captions;
    for (const QLabel* label : bareCard->findChildren<QLabel*>())
        captions.append(label->text());
    EXPECT_TRUE(captions.contains("Контекст не захвачен"));
    EXPECT_TRUE(captions.contains("Аудио не записано"));

    // The two prompt disclosures open and close on their own, and survive a collapse.
    QWidget* contextPrompt = child(fullCard, "contextPrompt");
    QWidget* cleanupPrompt = child(fullCard, "postProcessingPrompt");
    // The text widget has to exist even while the disclosure is closed, as the result is used
    // without a null check. isVisible() also needs every parent to be visible, so this works only
    // on an expanded card in a shown window.
    auto shown = [](QWidget* disclosure) { return disclosure->findChild<QWidget*>("promptText")->isVisible(); };
    EXPECT_FALSE(shown(contextPrompt));
    child<QAbstractButton>(contextPrompt, "promptToggle")->click();
    EXPECT_TRUE(shown(contextPrompt));
    EXPECT_FALSE(shown(cleanupPrompt));
    EXPECT_EQ(child<QLabel>(contextPrompt, "promptToggleText")->text(), "Скрыть промпт");
    button(fullCard, "runLogExpand")->click();
    finishMotion(f.view.get());
    // Collapsing removes the detail widgets, so contextPrompt and cleanupPrompt are stale from
    // here on and the checks below look them up again. The open state has to be kept outside those
    // widgets to survive.
    EXPECT_EQ(fullCard->findChild<QWidget*>("contextPrompt"), nullptr);
    button(fullCard, "runLogExpand")->click();
    finishMotion(f.view.get());
    EXPECT_TRUE(shown(child(fullCard, "contextPrompt")));
    EXPECT_FALSE(shown(child(fullCard, "postProcessingPrompt")));
}

TEST(RunLogDetails, AStoredNameOutsideTheAudioFolderIsNeverOpened)
{
    EXPECT_EQ(RunLogEntryView::audioPath("/data/Audio", "run.wav"), "/data/Audio/run.wav");
    // An empty path is the refusal. It is given for a name that climbs out of the folder, one with
    // a subfolder, an empty one and one that starts with a dash.
    for (const char* name : {"../PipelineHistory.sqlite", "a/b.wav", "", "-x.wav"})
        EXPECT_TRUE(RunLogEntryView::audioPath("/data/Audio", QString::fromUtf8(name)).isEmpty()) << name;
}

} // namespace
