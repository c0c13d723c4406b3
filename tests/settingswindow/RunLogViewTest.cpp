// The run log tab: its list kept by run id across reloads, each card's actions (retry,
// export, copy, delete), the expanded pipeline details, the expand and delete motion and
// a render.
#include "settingswindow/RunLogView.h"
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

class RunLogEntryViewTestAccess {
public:
    static QVariantAnimation* expansion(const RunLogEntryView& card) { return card.m_expansion; }
    // The clipped area holding the divider and details; none while collapsed.
    static QWidget* reveal(const RunLogEntryView& card) { return card.m_reveal; }
};

class RunLogViewTestAccess {
public:
    static QList<RunLogEntryView*> leaving(const RunLogView& view) { return view.m_leaving; }
};

namespace {

using CardAccess = RunLogEntryViewTestAccess;

// Brings an animation to the end it is heading for, as its timer would.
void finish(QAbstractAnimation* animation)
{
    animation->setCurrentTime(animation->direction() == QAbstractAnimation::Forward ? animation->totalDuration() : 0);
}

// Every animation under `root` comes to rest, then the layouts follow.
void finishMotion(QObject* root)
{
    for (QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>())
        if (animation->state() == QAbstractAnimation::Running)
            finish(animation);
    settle();
}

QStringList runningAnimations(const QObject* root)
{
    QStringList names;
    for (const QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>())
        if (animation->state() != QAbstractAnimation::Stopped)
            names.append(animation->objectName());
    return names;
}

// The share of the motion the eased curve has covered after `ms`.
qreal eased(int ms)
{
    return QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(ms / 200.0);
}

PipelineHistoryItem::Fields run(const QString& cleaned,
                                const QString& status = QStringLiteral("Post-processing succeeded"))
{
    PipelineHistoryItem::Fields f;
    f.timestamp = QDateTime(QDate(2026, 3, 4), QTime(9, 5, 3), Qt::UTC);
    f.rawTranscript = QStringLiteral("raw ") + cleaned;
    f.postProcessedTranscript = cleaned;
    f.postProcessingPrompt = QStringLiteral("Clean this up.");
    f.contextSummary = QStringLiteral("Writing an e-mail.");
    f.contextPrompt = QStringLiteral("Model: m\n\n[System]\nSummarise.");
    f.postProcessingStatus = status;
    f.debugStatus = QStringLiteral("Done");
    return f;
}

// A JPEG data URL of a small two-colour image.
QString jpegDataURL(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The state over fakes with runs stored before it starts (newest first by timestamp) and
// the run log built on it.
struct RunLogFixture : SettingsWindowFixture {
    FakeAudioPreviewBackend audio;
    std::unique_ptr<RunLogView> view;

    AppState& start(const QList<PipelineHistoryItem::Fields>& runs)
    {
        {
            PipelineHistoryStore store;
            for (const PipelineHistoryItem::Fields& fields : runs)
                EXPECT_TRUE(store.append(PipelineHistoryItem(fields), AppState::maxPipelineHistoryCount).ok());
        }
        AppState& state = make();
        view = std::make_unique<RunLogView>(state, environment(), audio);
        view->resize(760, 900);
        view->show();
        settle();
        return state;
    }
    // A recording in the audio folder.
    QString saveAudio(const QString& name, const QByteArray& bytes = QByteArray("RIFF....WAVEfmt "))
    {
        QFile file(AudioStorage::audioStorageDirectory() + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return name;
    }
    RunLogEntryView* card(int index) const
    {
        const QList<RunLogEntryView*> cards = view->entries();
        EXPECT_LT(index, cards.size());
        return index < cards.size() ? cards[index] : nullptr;
    }
};

QAbstractButton* button(const QWidget* card, const char* name)
{
    return child<QAbstractButton>(card, QLatin1String(name));
}

QString symbolOf(const QWidget* card, const char* name)
{
    return button(card, name)->property("symbol").toString();
}

// ----- The list

TEST(RunLogList, WithoutRunsShowsTheEmptyStateAndCannotClear)
{
    RunLogFixture f;
    f.start({});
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
    b.timestamp = a.timestamp.addSecs(60);
    AppState& state = f.start({a, b});
    ASSERT_EQ(f.view->entries().size(), 2);
    EXPECT_EQ(f.card(0)->item().postProcessedTranscript(), "second") << "newest first";
    EXPECT_EQ(f.card(0)->x(), 20);
    EXPECT_EQ(f.card(0)->width(), child(f.view.get(), "runLogList")->width() - 40);
    EXPECT_TRUE(f.view->clearButton()->isEnabled());
    EXPECT_FALSE(child(f.view.get(), "runLogEmpty")->isVisible());

    f.view->clearButton()->click();
    settle();
    EXPECT_TRUE(state.pipelineHistory().isEmpty());
    EXPECT_TRUE(f.view->entries().isEmpty());
    EXPECT_TRUE(child(f.view.get(), "runLogEmpty")->isVisible());
    EXPECT_FALSE(f.view->clearButton()->isEnabled());
    EXPECT_FALSE(QFile::exists(AudioStorage::audioStorageDirectory() + "/a.wav"));
}

TEST(RunLogList, AReloadAfterARetryKeepsEachCardWithItsExpansion)
{
    RunLogFixture f;
    PipelineHistoryItem::Fields failed = run("old text", "Error: upload failed");
    failed.audioFileName = f.saveAudio("failed.wav");
    PipelineHistoryItem::Fields other = run("other");
    other.timestamp = failed.timestamp.addSecs(-60);
    AppState& state = f.start({failed, other});
    RunLogEntryView* failedCard = f.view->entry(failed.id);
    RunLogEntryView* otherCard = f.view->entry(other.id);
    ASSERT_TRUE(failedCard && otherCard);
    button(failedCard, "runLogExpand")->click();
    finishMotion(f.view.get());
    ASSERT_TRUE(failedCard->isExpanded());
    EXPECT_EQ(button(failedCard, "runLogExpand")->property("rotation").toDouble(), 90);
    ASSERT_TRUE(button(failedCard, "runLogRetry")->isVisible());

    // This state has no cloud service: the retry fails on the next turn of the loop and
    // rewrites the stored run, which reloads the whole list.
    button(failedCard, "runLogRetry")->click();
    EXPECT_TRUE(failedCard->isRetrying());
    EXPECT_FALSE(button(failedCard, "runLogRetry")->isEnabled());
    QWidget* busy = failedCard->findChild<QWidget*>("runLogRetryBusy");
    ASSERT_NE(busy, nullptr) << "a progress ring while the retry runs";
    EXPECT_TRUE(busy->isVisible());
    bool reloaded = false;
    QObject::connect(&state, &AppState::pipelineHistoryChanged, [&] { reloaded = true; });
    ASSERT_TRUE(waitFor([&] { return state.retryingItemIDs().isEmpty(); }));
    ASSERT_TRUE(reloaded);

    EXPECT_EQ(f.view->entry(failed.id), failedCard) << "the card stays with its run";
    EXPECT_TRUE(failedCard->isExpanded());
    EXPECT_FALSE(otherCard->isExpanded());
    EXPECT_FALSE(failedCard->isRetrying());
    EXPECT_TRUE(button(failedCard, "runLogRetry")->isEnabled());
    EXPECT_EQ(failedCard->findChild<QWidget*>("runLogRetryBusy"), nullptr);
    // The details show the rewritten run.
    const QString status = state.pipelineHistory().first().postProcessingStatus();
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
    kept.audioFileName = f.saveAudio("kept.wav");
    AppState& state = f.start({gone, kept});
    RunLogEntryView* keptCard = f.view->entry(kept.id);
    button(keptCard, "runLogExpand")->click();

    button(f.view->entry(gone.id), "runLogDelete")->click();
    finishMotion(f.view.get());
    ASSERT_EQ(state.pipelineHistory().size(), 1);
    EXPECT_EQ(f.view->entries(), QList<RunLogEntryView*>{keptCard});
    EXPECT_EQ(f.view->entry(gone.id), nullptr);
    EXPECT_TRUE(keptCard->isExpanded());
    EXPECT_FALSE(QFile::exists(AudioStorage::audioStorageDirectory() + "/gone.wav"));
    EXPECT_TRUE(QFile::exists(AudioStorage::audioStorageDirectory() + "/kept.wav"));
    f.view.reset();
    // The store no longer has the row: the next start sees only the kept run.
    AppState& again = f.restart();
    ASSERT_EQ(again.pipelineHistory().size(), 1);
    EXPECT_EQ(again.pipelineHistory().first().id(), kept.id);
}

// The entries of a ZIP archive with their bytes, read with libarchive.
QMap<QString, QByteArray> readZip(const QString& path)
{
    QMap<QString, QByteArray> entries;
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    if (archive_read_open_filename(reader, QFile::encodeName(path).constData(), 10240) != ARCHIVE_OK) {
        ADD_FAILURE() << "not a readable ZIP: " << archive_error_string(reader);
        archive_read_free(reader);
        return entries;
    }
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        QByteArray bytes;
        char chunk[4096];
        la_ssize_t n = 0;
        while ((n = archive_read_data(reader, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, n);
        EXPECT_GE(n, 0) << archive_error_string(reader);
        entries.insert(QString::fromUtf8(archive_entry_pathname(entry)), bytes);
    }
    archive_read_free(reader);
    return entries;
}

TEST(RunLogEntry, ExportWritesTheRunAsAZipTestCase)
{
    RunLogFixture f;
    PipelineHistoryItem::Fields fields = run("exported text");
    const QByteArray recording("RIFF\x24\x00\x00\x00WAVE recorded bytes", 28);
    fields.audioFileName = f.saveAudio("export.wav", recording);
    fields.contextScreenshotDataURL = jpegDataURL(16, 8);
    f.start({fields});

    button(f.card(0), "runLogExport")->click();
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
    static_cast<QDialog*>(dialog)->accept(); // the Save button
    ASSERT_TRUE(waitFor([&] { return QFile::exists(zip); }, 20000));
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));

    const QMap<QString, QByteArray> entries = readZip(zip);
    EXPECT_EQ(entries.keys(), (QStringList{"case.json", "export.wav", "screenshot.jpg"}));
    EXPECT_EQ(entries.value("export.wav"), recording);
    EXPECT_EQ(entries.value("screenshot.jpg").left(2), QByteArray("\xff\xd8", 2));
    const QJsonObject record = QJsonDocument::fromJson(entries.value("case.json")).object();
    EXPECT_FALSE(record.isEmpty());
    EXPECT_TRUE(entries.value("case.json").contains("exported text"));
}

TEST(RunLogEntry, CopyConfirmsUntilOneAndAHalfSecondsAfterTheLatestCopy)
{
    RunLogFixture f;
    X11Clipboard clipboard;
    PipelineHistoryItem::Fields fields = run("cleaned words");
    fields.rawTranscript = "raw words";
    {
        PipelineHistoryStore store;
        ASSERT_TRUE(store.append(PipelineHistoryItem(fields), 20).ok());
    }
    AppState& state = f.make();
    SettingsWindowEnvironment environment = f.environment();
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
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
    EXPECT_EQ(symbolOf(card, "runLogCopy"), "checkmark");
    EXPECT_EQ(copy->toolTip(), "Текст скопирован");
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

struct CopyCase {
    const char* name;
    const char* cleaned;
    const char* raw;
    const char* summary;
    const char* copied; // nullptr: the copy icon is disabled
};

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
    EXPECT_EQ(child<QLabel>(card, "runLogTranscript")->property("fullText").toString(), QString::fromUtf8(c.summary));
    QAbstractButton* copy = button(card, "runLogCopy");
    EXPECT_EQ(copy->isEnabled(), c.copied != nullptr);
    copy->click();
    EXPECT_EQ(f.clipboard.writes, c.copied ? 1 : 0);
    if (c.copied) {
        EXPECT_EQ(f.clipboard.text(), QString::fromUtf8(c.copied));
    }
}

INSTANTIATE_TEST_SUITE_P(RunLogEntry, RunLogCopyText,
                         ::testing::Values(CopyCase{"both", "Clean.", "raw", "Clean.", "Clean."},
                                           CopyCase{"onlyRaw", "", "raw words", "(no transcript)", "raw words"},
                                           CopyCase{"neither", "", "", "(no transcript)", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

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

INSTANTIATE_TEST_SUITE_P(RunLogEntry, RunLogErrorState,
                         ::testing::Values(ErrorCase{"Error: timed out", true, true, true},
                                           ErrorCase{"Error:", false, true, false},
                                           ErrorCase{"error: timed out", true, false, false},
                                           ErrorCase{" Error: timed out", true, false, false},
                                           ErrorCase{"Post-processing succeeded", true, false, false}));

// ----- The expanded details

struct VocabularyCase {
    const char* text;
    QStringList terms;
};

class RunLogVocabulary : public ::testing::TestWithParam<VocabularyCase> {};

TEST_P(RunLogVocabulary, SplitsAtCommasSemicolonsAndLineFeeds)
{
    EXPECT_EQ(RunLogEntryView::parseVocabulary(QString::fromUtf8(GetParam().text)), GetParam().terms);
}

INSTANTIATE_TEST_SUITE_P(
    RunLogEntry, RunLogVocabulary,
    ::testing::Values(VocabularyCase{"alpha, beta;gamma\n delta", {"alpha", "beta", "gamma", "delta"}},
                      VocabularyCase{", ;", {}}, VocabularyCase{"", {}},
                      VocabularyCase{"\tKubernetes\xC2\xA0,gRPC\xE2\x80\x83", {"Kubernetes", "gRPC"}},
                      VocabularyCase{"one\r\ntwo", {"one\r", "two"}}, VocabularyCase{"same, same", {"same", "same"}},
                      VocabularyCase{"two words ; x", {"two words", "x"}}));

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
    bare.contextPrompt = QString();
    bare.postProcessingPrompt.reset();
    bare.postProcessingStatus.clear();
    bare.contextScreenshotDataURL = "data:image/jpeg;base64,bm90IGFuIGltYWdl";
    f.audio.lengths.insert(AudioStorage::audioStorageDirectory() + "/missing.wav", 3.0);
    f.start({full, bare});
    RunLogEntryView* fullCard = f.view->entry(full.id);
    RunLogEntryView* bareCard = f.view->entry(bare.id);
    EXPECT_EQ(fullCard->findChild<QWidget*>("runLogDetails"), nullptr) << "collapsed at first";
    button(fullCard, "runLogSummary")->click();
    button(bareCard, "runLogExpand")->click();
    finishMotion(f.view.get());

    auto* player = fullCard->findChild<AudioPlayerView*>();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->player().audioPath(), AudioStorage::audioStorageDirectory() + "/missing.wav");
    EXPECT_EQ(player->timeLabel()->text(), "0:00 / 0:00") << "a missing file has no length";
    EXPECT_EQ(chipTexts(fullCard), (QStringList{"alpha", "beta", "gamma", "delta"}));
    QWidget* shot = child(fullCard, "runLogScreenshot");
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
    QStringList captions;
    for (const QLabel* label : bareCard->findChildren<QLabel*>())
        captions.append(label->text());
    EXPECT_TRUE(captions.contains("Контекст не захвачен"));
    EXPECT_TRUE(captions.contains("Аудио не записано"));

    // The two prompt disclosures open and close on their own, and survive a collapse.
    QWidget* contextPrompt = child(fullCard, "contextPrompt");
    QWidget* cleanupPrompt = child(fullCard, "postProcessingPrompt");
    auto shown = [](QWidget* disclosure) { return disclosure->findChild<QWidget*>("promptText")->isVisible(); };
    EXPECT_FALSE(shown(contextPrompt));
    child<QAbstractButton>(contextPrompt, "promptToggle")->click();
    EXPECT_TRUE(shown(contextPrompt));
    EXPECT_FALSE(shown(cleanupPrompt));
    EXPECT_EQ(child<QLabel>(contextPrompt, "promptToggleText")->text(), "Скрыть промпт");
    button(fullCard, "runLogExpand")->click();
    finishMotion(f.view.get());
    EXPECT_EQ(fullCard->findChild<QWidget*>("contextPrompt"), nullptr);
    button(fullCard, "runLogExpand")->click();
    finishMotion(f.view.get());
    EXPECT_TRUE(shown(child(fullCard, "contextPrompt")));
    EXPECT_FALSE(shown(child(fullCard, "postProcessingPrompt")));
}

TEST(RunLogDetails, AStoredNameOutsideTheAudioFolderIsNeverOpened)
{
    EXPECT_EQ(RunLogEntryView::audioPath("/data/Audio", "run.wav"), "/data/Audio/run.wav");
    for (const char* name : {"../PipelineHistory.sqlite", "a/b.wav", "", "-x.wav"})
        EXPECT_TRUE(RunLogEntryView::audioPath("/data/Audio", QString::fromUtf8(name)).isEmpty()) << name;
}

// ----- Motion

// Runs with long texts, so the details are much taller than the header row.
struct MotionFixture : RunLogFixture {
    RunLogEntryView* card = nullptr;
    int collapsedHeight = 0;

    void startWithOneRun()
    {
        PipelineHistoryItem::Fields fields = run("cleaned words");
        fields.customVocabulary = "alpha, beta";
        start({fields});
        card = RunLogFixture::card(0);
        collapsedHeight = card->height();
    }
    QVariantAnimation* expansion() const { return CardAccess::expansion(*card); }
    qreal rotation() const { return button(card, "runLogExpand")->property("rotation").toDouble(); }
    qreal fade() const
    {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(CardAccess::reveal(*card)->graphicsEffect());
        return effect ? effect->opacity() : -1;
    }
    int fullDetailsHeight() const
    {
        QWidget* content = child(CardAccess::reveal(*card), "runLogRevealContent");
        return content->hasHeightForWidth() ? content->heightForWidth(card->width()) : content->sizeHint().height();
    }
    int shownDetailsHeight() const { return CardAccess::reveal(*card)->heightForWidth(card->width()); }
};

TEST(RunLogMotion, ExpandingTurnsTheChevronAndGrowsAndFadesInTheDetailsOnTheSmoothCurve)
{
    MotionFixture f;
    f.startWithOneRun();
    const ZerbKorvelTheme::Animation smooth = ZerbKorvelTheme::Motion::smooth();
    EXPECT_EQ(f.expansion()->duration(), smooth.durationMs);
    EXPECT_EQ(f.expansion()->easingCurve(), smooth.curve);
    EXPECT_EQ(CardAccess::reveal(*f.card), nullptr) << "no details while collapsed";
    EXPECT_TRUE(runningAnimations(f.view.get()).isEmpty());

    button(f.card, "runLogSummary")->click();
    EXPECT_TRUE(f.card->isExpanded());
    EXPECT_EQ(f.expansion()->state(), QAbstractAnimation::Running);
    ASSERT_NE(CardAccess::reveal(*f.card), nullptr) << "the details are built as the motion starts";
    const int full = f.fullDetailsHeight();
    ASSERT_GT(full, 100);
    // Held still at each point, so the layouts can follow without the clock moving on.
    f.expansion()->pause();
    for (int ms : {0, 50, 100, 150, 199}) {
        f.expansion()->setCurrentTime(ms);
        SCOPED_TRACE(ms);
        EXPECT_NEAR(f.rotation(), 90 * eased(ms), 0.01);
        EXPECT_NEAR(f.fade(), eased(ms), 0.01);
        EXPECT_NEAR(f.shownDetailsHeight(), full * eased(ms), 1.0);
        settle();
        EXPECT_NEAR(CardAccess::reveal(*f.card)->height(), full * eased(ms), 1.0);
        EXPECT_NEAR(f.card->height(), f.collapsedHeight + full * eased(ms), 1.0);
    }
    f.expansion()->resume();
    finish(f.expansion());
    EXPECT_EQ(f.expansion()->state(), QAbstractAnimation::Stopped);
    settle();
    EXPECT_EQ(f.rotation(), 90);
    EXPECT_FALSE(CardAccess::reveal(*f.card)->graphicsEffect()->isEnabled()) << "no off-screen layer at rest";
    EXPECT_EQ(f.card->height(), f.collapsedHeight + f.fullDetailsHeight());
    EXPECT_EQ(CardAccess::reveal(*f.card)->height(), f.fullDetailsHeight());
    EXPECT_TRUE(child(f.card, "runLogDetails")->isVisible());
    EXPECT_TRUE(runningAnimations(f.view.get()).isEmpty());

    // A disclosure opened at rest grows the shown area with it.
    const int before = f.card->height();
    child<QAbstractButton>(child(f.card, "contextPrompt"), "promptToggle")->click();
    settle();
    EXPECT_GT(f.card->height(), before);
    EXPECT_EQ(f.card->height(), f.collapsedHeight + f.fullDetailsHeight());
}

TEST(RunLogMotion, CollapsingEndsWithTheDetailsGoneAndNothingRunning)
{
    MotionFixture f;
    f.startWithOneRun();
    button(f.card, "runLogExpand")->click();
    finishMotion(f.view.get());
    const int full = f.fullDetailsHeight();

    button(f.card, "runLogExpand")->click();
    EXPECT_FALSE(f.card->isExpanded());
    EXPECT_EQ(f.expansion()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(f.expansion()->direction(), QAbstractAnimation::Backward);
    f.expansion()->pause();
    f.expansion()->setCurrentTime(150);
    settle();
    EXPECT_NEAR(f.rotation(), 90 * eased(150), 0.01);
    EXPECT_NEAR(f.card->height(), f.collapsedHeight + full * eased(150), 1.0);
    EXPECT_NE(f.card->findChild<QWidget*>("runLogDetails"), nullptr) << "the details stay while they shrink";
    f.expansion()->resume();

    finish(f.expansion());
    settle();
    EXPECT_EQ(f.expansion()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(f.rotation(), 0);
    EXPECT_EQ(CardAccess::reveal(*f.card), nullptr);
    EXPECT_EQ(f.card->findChild<QWidget*>("runLogDetails"), nullptr);
    EXPECT_EQ(f.card->height(), f.collapsedHeight);
    EXPECT_TRUE(runningAnimations(f.view.get()).isEmpty());
}

TEST(RunLogMotion, AToggleWhileMovingTurnsBackFromWhereItIs)
{
    MotionFixture f;
    f.startWithOneRun();
    button(f.card, "runLogExpand")->click();
    f.expansion()->setCurrentTime(60);
    const qreal midway = f.rotation();
    const int shown = f.shownDetailsHeight();
    ASSERT_GT(midway, 0);

    button(f.card, "runLogExpand")->click(); // back, before the details are fully out
    EXPECT_FALSE(f.card->isExpanded());
    EXPECT_EQ(f.expansion()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(f.expansion()->currentTime(), 60) << "no jump to either end";
    EXPECT_EQ(f.rotation(), midway);
    EXPECT_EQ(f.shownDetailsHeight(), shown);
    f.expansion()->setCurrentTime(30);
    EXPECT_NEAR(f.rotation(), 90 * eased(30), 0.01);

    button(f.card, "runLogSummary")->click(); // and out again
    EXPECT_TRUE(f.card->isExpanded());
    EXPECT_EQ(f.expansion()->currentTime(), 30);
    finish(f.expansion());
    settle();
    EXPECT_EQ(f.rotation(), 90);
    EXPECT_NE(f.card->findChild<QWidget*>("runLogDetails"), nullptr);
    EXPECT_EQ(f.card->height(), f.collapsedHeight + f.fullDetailsHeight());
    EXPECT_TRUE(runningAnimations(f.view.get()).isEmpty());
}

// Three runs, newest first: the middle one goes, the first is expanded with a prompt shown.
struct DeleteFixture : RunLogFixture {
    PipelineHistoryItem::Fields first = run("first");
    PipelineHistoryItem::Fields middle = run("middle", "Error: upload failed");
    PipelineHistoryItem::Fields last = run("last");
    RunLogEntryView* firstCard = nullptr;
    RunLogEntryView* middleCard = nullptr;
    RunLogEntryView* lastCard = nullptr;

    AppState& startThree()
    {
        middle.timestamp = first.timestamp.addSecs(-60);
        middle.audioFileName = saveAudio("middle.wav");
        last.timestamp = first.timestamp.addSecs(-120);
        AppState& state = start({first, middle, last});
        firstCard = view->entry(first.id);
        middleCard = view->entry(middle.id);
        lastCard = view->entry(last.id);
        button(firstCard, "runLogExpand")->click();
        finishMotion(view.get());
        child<QAbstractButton>(child(firstCard, "postProcessingPrompt"), "promptToggle")->click();
        settle();
        return state;
    }
    QVariantAnimation* removal(RunLogEntryView* card) const
    {
        return card->findChild<QVariantAnimation*>("runLogRemoval");
    }
};

TEST(RunLogMotion, ADeletedCardShrinksAndFadesAwayWhileTheOthersKeepTheirState)
{
    DeleteFixture f;
    AppState& state = f.startThree();
    const int height = f.middleCard->height();
    const QPointer<RunLogEntryView> going(f.middleCard);

    button(f.middleCard, "runLogDelete")->click();
    EXPECT_EQ(state.pipelineHistory().size(), 2) << "deleted at once";
    EXPECT_FALSE(QFile::exists(AudioStorage::audioStorageDirectory() + "/middle.wav"));
    EXPECT_EQ(f.view->entries(), (QList<RunLogEntryView*>{f.firstCard, f.lastCard}));
    EXPECT_EQ(f.view->entry(f.middle.id), nullptr);
    ASSERT_EQ(RunLogViewTestAccess::leaving(*f.view), QList<RunLogEntryView*>{f.middleCard});
    EXPECT_TRUE(f.middleCard->isLeaving());
    QVariantAnimation* removal = f.removal(f.middleCard);
    ASSERT_NE(removal, nullptr);
    EXPECT_EQ(removal->state(), QAbstractAnimation::Running);
    EXPECT_EQ(removal->duration(), ZerbKorvelTheme::Motion::smooth().durationMs);
    EXPECT_EQ(removal->easingCurve(), ZerbKorvelTheme::Motion::smooth().curve);

    removal->pause();
    removal->setCurrentTime(50);
    settle();
    EXPECT_NEAR(f.middleCard->height(), height * (1 - eased(50)), 1.0);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(f.middleCard->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_NEAR(fade->opacity(), 1 - eased(50), 0.01);
    // It shrinks in its own place, between the cards around it.
    EXPECT_GT(f.middleCard->y(), f.firstCard->y());
    EXPECT_LT(f.middleCard->y(), f.lastCard->y());
    EXPECT_EQ(f.lastCard->y(), f.middleCard->y() + f.middleCard->height() + 12);

    removal->resume();
    finish(removal);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    EXPECT_TRUE(going.isNull()) << "the card is gone once it has shrunk away";
    EXPECT_TRUE(RunLogViewTestAccess::leaving(*f.view).isEmpty());
    EXPECT_EQ(f.view->entries(), (QList<RunLogEntryView*>{f.firstCard, f.lastCard}));
    EXPECT_TRUE(f.firstCard->isExpanded());
    EXPECT_NE(CardAccess::reveal(*f.firstCard), nullptr);
    EXPECT_TRUE(child(child(f.firstCard, "postProcessingPrompt"), "promptText")->isVisible());
    EXPECT_FALSE(f.lastCard->isExpanded());
    EXPECT_EQ(f.lastCard->y(), f.firstCard->y() + f.firstCard->height() + 12);
    EXPECT_TRUE(runningAnimations(f.view.get()).isEmpty());
}

TEST(RunLogMotion, ACardOnItsWayOutTakesNoFurtherPresses)
{
    DeleteFixture f;
    AppState& state = f.startThree();
    QAbstractButton* trash = button(f.middleCard, "runLogDelete");
    QAbstractButton* retry = button(f.middleCard, "runLogRetry");
    ASSERT_TRUE(retry->isVisible());
    trash->click();
    QVariantAnimation* removal = f.removal(f.middleCard);
    ASSERT_NE(removal, nullptr);
    removal->pause(); // held still while the presses go through the event loop
    removal->setCurrentTime(40);

    // The pointer goes through the card: its icons no longer take clicks.
    int presses = 0;
    QObject::connect(trash, &QAbstractButton::clicked, [&] { ++presses; });
    QObject::connect(retry, &QAbstractButton::clicked, [&] { ++presses; });
    QWindow* window = f.view->windowHandle();
    ASSERT_NE(window, nullptr);
    auto clickThroughWindow = [&](QAbstractButton* icon) {
        QTest::mouseClick(window, Qt::LeftButton, {}, icon->mapTo(f.view.get(), icon->rect().center()));
    };
    int copies = 0;
    QObject::connect(button(f.lastCard, "runLogCopy"), &QAbstractButton::clicked, [&] { ++copies; });
    clickThroughWindow(button(f.lastCard, "runLogCopy"));
    ASSERT_EQ(copies, 1) << "a click through the window reaches a listed card";
    clickThroughWindow(trash);
    clickThroughWindow(retry);
    EXPECT_EQ(presses, 0);
    // Pressed anyway (from the keyboard), delete and retry of the gone run do nothing.
    trash->click();
    retry->click();
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(removal->currentTime(), 40) << "the motion is not started over";
    EXPECT_TRUE(state.retryingItemIDs().isEmpty()) << "a deleted run is not transcribed again";
    EXPECT_FALSE(state.errorMessage().has_value()) << state.errorMessage().value_or("").toStdString();
    EXPECT_EQ(state.pipelineHistory().size(), 2);
    EXPECT_EQ(f.view->entries(), (QList<RunLogEntryView*>{f.firstCard, f.lastCard}));

    removal->resume();
    finishMotion(f.view.get());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.view->entries(), (QList<RunLogEntryView*>{f.firstCard, f.lastCard}));
    EXPECT_TRUE(f.firstCard->isExpanded());
    EXPECT_TRUE(runningAnimations(f.view.get()).isEmpty());
}

TEST(RunLogMotion, ClearingWhileACardLeavesEmptiesTheListAtOnce)
{
    DeleteFixture f;
    AppState& state = f.startThree();
    const QPointer<RunLogEntryView> going(f.middleCard);
    button(f.middleCard, "runLogDelete")->click();
    ASSERT_EQ(RunLogViewTestAccess::leaving(*f.view).size(), 1);

    f.view->clearButton()->click();
    EXPECT_TRUE(state.pipelineHistory().isEmpty());
    EXPECT_TRUE(RunLogViewTestAccess::leaving(*f.view).isEmpty());
    EXPECT_TRUE(f.view->entries().isEmpty());
    EXPECT_TRUE(runningAnimations(f.view.get()).isEmpty()) << "nothing moves in the emptied list";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(going.isNull());
    EXPECT_TRUE(f.view->findChildren<RunLogEntryView*>().isEmpty());
    EXPECT_TRUE(child(f.view.get(), "runLogEmpty")->isVisible());
}

// ----- Render

TEST(RunLogRender, AnExpandedFailedRunRendersToAPng)
{
    const ScopedAppLook look;
    RunLogFixture f;
    PipelineHistoryItem::Fields failed = run("A cleaned transcript that is long enough to be cut at the end of "
                                             "its single line in the summary row of the card, since it goes on "
                                             "and on well past the width of the window",
                                             "Error: upload failed");
    failed.audioFileName = f.saveAudio("render.wav");
    failed.customVocabulary = "Kubernetes, gRPC; ЗербКорвел";
    failed.contextScreenshotDataURL = jpegDataURL(320, 180);
    PipelineHistoryItem::Fields fine = run("Another run");
    fine.timestamp = failed.timestamp.addSecs(-3600);
    f.audio.lengths.insert(AudioStorage::audioStorageDirectory() + "/render.wav", 75.9);
    f.start({failed, fine});
    RunLogEntryView* card = f.view->entry(failed.id);
    button(card, "runLogExpand")->click();
    f.view->resize(760, 1100);
    finishMotion(f.view.get());

    const QImage image = f.view->grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QString folder = QStringLiteral(ZK_RENDER_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(image.save(folder + "/runLog-expanded.png"));
    LayoutCheck::expectClean(*f.view, QStringLiteral("expanded run"));

    const qreal ratio = image.devicePixelRatio();
    auto at = [&](const QWidget* widget, QPoint point) {
        const QPoint p = widget->mapTo(f.view.get(), point);
        return image.pixelColor(int(p.x() * ratio), int(p.y() * ratio));
    };
    // The failed card's outline is red; the other card's is grey.
    const QColor failedEdge = at(card, QPoint(card->width() / 2, 0));
    EXPECT_GT(failedEdge.red(), failedEdge.green() + 20) << failedEdge.name().toStdString();
    RunLogEntryView* fineCard = f.view->entry(fine.id);
    const QColor fineEdge = at(fineCard, QPoint(fineCard->width() / 2, 0));
    EXPECT_LT(std::abs(fineEdge.red() - fineEdge.green()), 20) << fineEdge.name().toStdString();
    // The step badges are filled with the accent colour, the screenshot shows its pixels.
    QWidget* badge = child(child(card, "pipelineStep1"), "stepBadge");
    const QColor accent = SettingsStyle::systemAccent(f.view->palette());
    const QColor badgeFill = at(badge, QPoint(3, 10));
    EXPECT_LT(std::abs(badgeFill.hue() - accent.hue()), 12) << badgeFill.name().toStdString();
    const QColor shot = at(child(card, "runLogScreenshot"), QPoint(20, 20));
    EXPECT_NEAR(shot.blue(), 200, 20);
    EXPECT_NEAR(shot.red(), 30, 20);
    // The summary's text and the prompt toggle keep their own colours inside their buttons.
    EXPECT_EQ(child(card, "runLogTranscript")->foregroundRole(), QPalette::WindowText);
    EXPECT_EQ(child(card, "promptToggleText")->foregroundRole(), QPalette::WindowText);
    // A long text stays on one line, cut at the tail.
    EXPECT_TRUE(child<QLabel>(card, "runLogTranscript")->text().endsWith(QChar(0x2026)));
    // The duration of the audio is shown beside the bar.
    EXPECT_EQ(child<QLabel>(card, "audioPlayerTime")->text(), "0:00 / 1:15");
}

} // namespace
