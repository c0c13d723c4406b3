// Whole dictations through the pipeline: the fake cloud transcribes, a provider stand-in
// on the same loopback server answers the clean-up, the history is SQLite on disk under
// the temporary data folder, and delivery goes to the fake clipboard and keyboard.
#include "PipelineTestSupport.h"

#include "history/PipelineHistoryStore.h"
#include "platform/VirtualKeyCode.h"
#include "processing/AudioStorage.h"
#include "processing/PostProcessingService.h"
#include "processing/TranscriptionRun.h"
#include "support/OverlayFlush.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

using namespace PipelineTestSupport;
using Phase = RecordingOverlayManager::Phase;
using Response = FakeCloudServer::Response;

namespace {

// Compared word for word with the context summary in the stored record, so it has to change
// together with the app's own text.
const QString fallbackActivity =
    QStringLiteral("Could not refresh app context at stop time; using text-only post-processing.");

using Reply = FakeModelProvider::Reply;

// One row of the table: inputs first, expectations after them. The rows use designated
// initialisers, which must follow the order of declaration, so moving a field here means
// reordering the rows that name it.
struct Scenario {
    const char* name;
    QString cloudText; // the cloud's cleaned text
    // When false, the provider is not configured and the cloud's cleaned text goes on as it is.
    bool providerKey = false;
    std::optional<Reply> provider; // every clean-up request gets this
    // When unset, the hand-off keeps its own intent and the record is expected to hold a plain
    // dictation.
    std::optional<SessionIntent> intent;
    QList<VoiceMacro> macros;
    // expected
    QString delivered;
    // Expected as the third status line of the run, after the preparing and transcribing ones.
    QString status;
    bool paste = false;
    bool pressReturn = false;
    QString recordStatus;
    // Stays false for editModeFailure although it gets the same 500 reply as cleanUpFailure: a
    // failed edit falls back to the selected text without the indicator.
    bool failureIndicator = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Scenario. Without it a failure would print the parameter as raw bytes.
void PrintTo(const Scenario& s, std::ostream* os)
{
    *os << s.name;
}

// Carries only the parameter type; the state lives in a PipelineFixture built inside the test
// body.
class PipelineScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(PipelineScenarios, DeliversRecordsAndShowsWhatTheRunDecided)
{
    const Scenario& sc = GetParam();
    PipelineFixture f;
    FakeCloudServer::Transcript transcript;
    // Raw and cleaned text are the same, so the expected delivery holds whichever of the two a run
    // falls back on.
    transcript.raw = sc.cloudText;
    transcript.cleaned = sc.cloudText;
    f.server.setTranscript(transcript);
    if (sc.provider)
        f.provider.scriptAlways(*sc.provider);
    // The provider and the macros are set in the callback, so both are in place before the
    // dictation begins.
    AppState& s = f.make([&](AppState& st) {
        if (sc.providerKey)
            PipelineFixture::useProvider(st, f.provider);
        st.setVoiceMacros(sc.macros);
    });
    f.clipboard.copyFromOtherProgram({});

    // The hook changes the hand-off before the pipeline works on it, which is how the edit
    // scenarios turn a dictation into a command.
    f.dictate([&](AppState::RecordingHandOff& h) {
        if (sc.intent)
            h.intent = *sc.intent;
    });
    // Copied before runDelivery moves the run on, so later status changes cannot disturb the
    // comparison below.
    const QStringList statusesAtEnd = f.statuses;
    const QString pasted = f.clipboard.text(); // before the clipboard is restored
    const int clipboardWrites = f.clipboard.writes;
    f.runDelivery();

    // Status line and stage.
    ASSERT_GE(statusesAtEnd.size(), 3) << statusesAtEnd.join(" | ").toStdString();
    // Only the first three entries count, and the size check above keeps a short list from being
    // reported as a plain mismatch.
    EXPECT_EQ(statusesAtEnd.mid(0, 3), (QStringList{"Preparing audio...", "Распознаю…", sc.status}));
    EXPECT_EQ(s.runInspection().debugStatusMessage(), "Done");
    EXPECT_EQ(s.lastTranscript(), sc.delivered);
    EXPECT_EQ(s.runInspection().lastPostProcessedTranscript(), sc.delivered);
    EXPECT_EQ(s.runInspection().lastPostProcessingStatus(), sc.recordStatus);
    EXPECT_FALSE(s.errorMessage().has_value()) << s.errorMessage()->toStdString();

    // Delivery: the clipboard and the keys, in order.
    QList<bool> kinds;
    // True stands for a paste and false for another key. Comparing whole lists checks number and
    // order at once: textAndPressEnter must give true, then false.
    for (const auto& sent : f.keyboard.sent)
        kinds.append(sent.paste);
    QList<bool> expectedKinds;
    if (sc.paste)
        expectedKinds.append(true);
    if (sc.pressReturn)
        expectedKinds.append(false);
    EXPECT_EQ(kinds, expectedKinds);
    if (sc.pressReturn) {
        EXPECT_EQ(f.keyboard.sent.last().key, VirtualKey::returnKey);
    }
    if (sc.paste) {
        // Trimmed because the pasted text may carry white space around the transcript that the
        // delivered text does not have.
        EXPECT_EQ(pasted.trimmed(), sc.delivered) << "what was pasted is the delivered text";
    } else {
        // A run that pastes nothing must leave the clipboard alone: pressEnterOnly sends Return
        // with no write at all.
        EXPECT_EQ(clipboardWrites, 0);
    }

    // Overlay: the failure indicator only after a failed clean-up of a non-empty text.
    EXPECT_EQ(f.overlayPhases.contains(Phase::feedback), sc.failureIndicator);
    EXPECT_FALSE(overlay(s).isVisible());

    // The record.
    ASSERT_EQ(s.pipelineHistory().size(), 1);
    const PipelineHistoryItem& item = s.pipelineHistory().first();
    EXPECT_EQ(item.postProcessedTranscript(), sc.delivered);
    EXPECT_EQ(item.postProcessingStatus(), sc.recordStatus);
    // The record keeps the stage the run was in when its data was taken, so it names
    // post-processing although the live inspection above already says "Done".
    EXPECT_EQ(item.debugStatus(), "Running post-processing");
    // Intents are compared in their persisted form, since that is what the record holds.
    EXPECT_EQ(item.intent(), sc.intent.value_or(SessionIntent::dictation()).persistedIntent());
    EXPECT_EQ(item.contextScreenshotStatus(), "No app context captured before stop");
    EXPECT_EQ(item.contextSummary(), fallbackActivity);
    EXPECT_EQ(item.systemPrompt(), PostProcessingService::defaultSystemPrompt);
    ASSERT_TRUE(item.audioFileName().has_value());
    // Exactly one saved file, under the name in the record: a second copy or an orphan would fail
    // here.
    EXPECT_EQ(f.savedRecordings(), QStringList{*item.audioFileName()});

    // The status goes back to "Ready" 3 s after the delivery, not before.
    EXPECT_EQ(s.statusText(), sc.status);
    // The delivery has left the fake clock just short of the reset, and this small step crosses
    // it.
    f.scheduler.advance(100);
    EXPECT_EQ(s.statusText(), "Ready");
}

// Shared by both edit scenarios. The automatic invocation shows up as "(automatic)" in the
// record's status, and the selected words are what is delivered when the edit fails.
const SessionIntent editCommand = SessionIntent::command(CommandInvocation::automatic, "selected words");

// The last argument turns each name into part of the test's name, so names must be unique and hold
// only letters, digits and underscores. In "Send it, press enter." the command is taken off first,
// so "Send it" is pasted and Return follows.
INSTANTIATE_TEST_SUITE_P(
    Pipeline, PipelineScenarios,
    ::testing::Values(
        Scenario{.name = "dictation",
                 .cloudText = "Привет, мир.",
                 .delivered = "Привет, мир.",
                 .status = "Pasted at cursor!",
                 .paste = true,
                 .recordStatus = "Post-processing succeeded"},
        Scenario{.name = "whitespaceOnly",
                 .cloudText = "  \n ",
                 .delivered = "",
                 .status = "Nothing to transcribe",
                 .recordStatus = "Skipped macros and post-processing for empty raw transcript"},
        Scenario{.name = "pressEnterOnly",
                 .cloudText = "Press enter.",
                 .delivered = "",
                 .status = "Pressed Enter",
                 .pressReturn = true,
                 .recordStatus =
                     "Skipped macros and post-processing for empty raw transcript; detected press enter command"},
        Scenario{.name = "textAndPressEnter",
                 .cloudText = "Send it, press enter.",
                 .delivered = "Send it",
                 .status = "Pasted at cursor!",
                 .paste = true,
                 .pressReturn = true,
                 .recordStatus = "Post-processing succeeded; detected press enter command"},
        Scenario{.name = "voiceMacro",
                 .cloudText = "Sign off.",
                 .macros = {VoiceMacro{QUuid::createUuid(), "sign off", "Best regards,\nAnna"}},
                 .delivered = "Best regards,\nAnna",
                 .status = "Pasted at cursor!",
                 .paste = true,
                 .recordStatus = "Voice macro used: sign off"},
        Scenario{.name = "cleanUpByProvider",
                 .cloudText = "hello there",
                 .providerKey = true,
                 .provider = Reply::content("Hello there."),
                 .delivered = "Hello there.",
                 .status = "Pasted at cursor!",
                 .paste = true,
                 .recordStatus = "Post-processing succeeded"},
        Scenario{.name = "cleanUpFailure",
                 .cloudText = "hello there",
                 .providerKey = true,
                 .provider = Reply::json(500, R"({"error":"down"})"),
                 .delivered = "hello there",
                 .status = "Pasted at cursor!",
                 .paste = true,
                 .recordStatus = "Post-processing failed, using raw transcript",
                 .failureIndicator = true},
        Scenario{.name = "editModeFailure",
                 .cloudText = "make it shorter",
                 .providerKey = true,
                 .provider = Reply::json(500, R"({"error":"down"})"),
                 .intent = editCommand,
                 .delivered = "selected words",
                 .status = "Pasted at cursor!",
                 .paste = true,
                 .recordStatus = "Edit mode failed, using selected text (automatic)"},
        Scenario{.name = "editModeTransform",
                 .cloudText = "make it shorter",
                 .providerKey = true,
                 .provider = Reply::content("words"),
                 .intent = editCommand,
                 .delivered = "words",
                 .status = "Pasted at cursor!",
                 .paste = true,
                 .recordStatus = "Edit mode succeeded (automatic)"}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// ----- Runs that end otherwise

TEST(Pipeline, NoRecordingFileEndsInAnErrorWithoutARecord)
{
    PipelineFixture f;
    AppState& s = f.make();
    // Clearing the path imitates a stop that produced no file.
    f.dictate([](AppState::RecordingHandOff& h) { h.filePath.reset(); });
    EXPECT_EQ(s.statusText(), "Error");
    EXPECT_EQ(s.errorMessage(), "Аудио не записано");
    EXPECT_FALSE(overlay(s).isVisible());
    EXPECT_TRUE(s.pipelineHistory().isEmpty());
    // The run ends before it reaches the network, and with no audio there is nothing to record
    // either.
    EXPECT_TRUE(f.uploads().isEmpty());
    // Far beyond the 3 s after which a delivered run returns to "Ready": an error must stay on
    // screen.
    f.scheduler.advance(10000);
    EXPECT_EQ(s.statusText(), "Error");
}

TEST(Pipeline, UploadFailureIsAFailedRunThatKeepsItsAudio)
{
    PipelineFixture f;
    // The server refuses the upload, so the run fails while transcribing, after its audio copy was
    // made.
    f.server.setQuotaExceeded(true);
    AppState& s = f.make();
    f.dictate();
    EXPECT_EQ(s.statusText(), "Error");
    ASSERT_TRUE(s.errorMessage().has_value());
    // The wording is left open here; what matters is that the same text reaches the record's
    // status below.
    const QString error = *s.errorMessage();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(overlay(s).isVisible());
    EXPECT_TRUE(f.keyboard.sent.isEmpty());
    ASSERT_EQ(s.pipelineHistory().size(), 1);
    const PipelineHistoryItem& item = s.pipelineHistory().first();
    EXPECT_EQ(item.postProcessingStatus(), "Error: " + error);
    // The record names the stage at which the run stopped, and its raw transcript is empty because
    // no answer came.
    EXPECT_EQ(item.debugStatus(), "Transcribing audio");
    EXPECT_TRUE(item.rawTranscript().isEmpty());
    ASSERT_TRUE(item.audioFileName().has_value());
    EXPECT_TRUE(QFile::exists(f.audioFolder() + "/" + *item.audioFileName()));
    // As with a missing recording, the passing of time must not clear the error.
    f.scheduler.advance(10000);
    EXPECT_EQ(s.statusText(), "Error");
}

// A power cut after a run is stored must not leave its row naming an empty file: the row
// is stored only once the recording's copy is on the disk. The flush runs on a worker
// meanwhile, and takes longer here than the whole run.
TEST(Pipeline, TheRunIsStoredOnlyAfterItsRecordingIsOnTheDisk)
{
    using Clock = std::chrono::steady_clock;
    // Written by the flushing thread and read by the test's, hence atomic. Zero means that no
    // flush has ended.
    std::atomic<Clock::rep> flushEnded{0};
    std::atomic<bool> flushedOffTheMainThread{false};
    QString flushedPath;
    QMutex flushedPathMutex;
    QThread* const mainThread = QThread::currentThread();
    AudioStorage::setDiskFlushForTesting([&](const QString& path) {
        flushedOffTheMainThread = QThread::currentThread() != mainThread;
        // The delay makes the order visible: a row stored without waiting would get a time before
        // flushEnded.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        {
            QMutexLocker lock(&flushedPathMutex);
            flushedPath = path;
        }
        // Taken after the sleep, so it marks the end of the flush. A steady clock never runs
        // backwards, which makes it comparable with the time taken on the other thread.
        flushEnded = Clock::now().time_since_epoch().count();
        return Status::success();
    });
    // Runs on a failed assertion too, since the hook refers to locals of this test. Declared
    // before the fixture, it is destroyed after it, so the hook stays installed until the app
    // state is gone.
    const auto restore = qScopeGuard([] { AudioStorage::setDiskFlushForTesting({}); });

    PipelineFixture f;
    AppState& s = f.make();
    Clock::rep stored = 0;
    // Notes when the history last changed. If the signal never came, the value would stay zero and
    // the comparison below would fail.
    QObject::connect(&s, &AppState::pipelineHistoryChanged, &s,
                     [&] { stored = Clock::now().time_since_epoch().count(); });
    f.dictate();
    f.deliver(); // the row is stored after the paste
    ASSERT_EQ(s.pipelineHistory().size(), 1);
    // Needed before the comparison, which a value of zero would satisfy without any flush.
    ASSERT_NE(flushEnded.load(), 0) << "the copy was never flushed";
    EXPECT_GE(stored, flushEnded.load()) << "the row was stored before its recording was on the disk";
    EXPECT_TRUE(flushedOffTheMainThread.load());
    // The path is a plain QString shared with the worker, so it is read under the same mutex that
    // guarded the write.
    QMutexLocker lock(&flushedPathMutex);
    EXPECT_EQ(flushedPath, f.audioFolder() + "/" + *s.pipelineHistory().first().audioFileName());
}

// A busy disk holds the recording's copy back; the run's row waits for it, the paste does
// not: the keys go out while the copy is still on its way, and the row follows them.
TEST(Pipeline, ThePasteGoesOutWhileTheRunsRowWaitsForTheDisk)
{
    // Starts with no permits, so the flush blocks until the paste releases one.
    QSemaphore diskDone;
    AudioStorage::setDiskFlushForTesting([&](const QString&) {
        diskDone.acquire();
        return Status::success();
    });
    const auto restore = qScopeGuard([&] {
        diskDone.release(100); // a flush still held must not outlive the test
        AudioStorage::setDiskFlushForTesting({});
    });

    PipelineFixture f;
    AppState& s = f.make();
    // An empty value means that no paste happened, which a plain zero could not tell from a paste
    // made before the row.
    std::optional<qsizetype> rowsAtThePaste;
    // The rows are counted before the release, while the disk is still held. The other way round,
    // the count would no longer prove that the paste went first.
    f.keyboard.onPaste = [&] {
        rowsAtThePaste = s.pipelineHistory().size();
        diskDone.release(); // the disk catches up once the keys are out
    };
    f.dictate();
    f.deliver();
    ASSERT_TRUE(rowsAtThePaste.has_value()) << "nothing was pasted";
    EXPECT_EQ(*rowsAtThePaste, 0) << "the paste waited for the row and its disk";
    // The release in onPaste lets the flush return, and the row must then arrive during the
    // delivery.
    ASSERT_EQ(s.pipelineHistory().size(), 1) << "the row never followed the paste";
    EXPECT_TRUE(s.pipelineHistory().first().audioFileName().has_value());
}

// A quit while the paste is still on its way stores the run's row on the way out.
TEST(Pipeline, AQuitBeforeThePasteStillStoresTheRun)
{
    PipelineFixture f;
    AppState& s = f.make();
    const AppState::RecordingHandOff handOff = f.recordAndStop();
    // Calls the completion directly instead of going through dictate, so the test can step in
    // between the end of the run and its paste.
    PipelineFixture::Access::stopCompletion(s, handOff);
    ASSERT_TRUE(waitFor([&] { return !s.isTranscribing(); }, 10000)) << "the run never ended";
    // A precondition: if the keys were already out, the quit below would not meet a waiting
    // delivery.
    ASSERT_TRUE(f.keyboard.sent.isEmpty()) << "the paste came before the quit";
    EXPECT_TRUE(s.pipelineHistory().isEmpty());
    // Invokes the signal on the real application object. The direct connection makes this call
    // synchronous, and the process itself keeps running, so the result can be checked on the next
    // line.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    ASSERT_EQ(s.pipelineHistory().size(), 1) << "the quit lost the run";
    const std::optional<QString> audio = s.pipelineHistory().first().audioFileName();
    ASSERT_TRUE(audio.has_value());
    // The delivery still happens afterwards and must notice that its row is already stored.
    f.deliver();
    EXPECT_EQ(s.pipelineHistory().size(), 1) << "the row was stored twice";
    EXPECT_TRUE(QFile::exists(f.audioFolder() + "/" + *audio));
}

TEST(Pipeline, UnusableTranscriptionAddressFailsTheRunWithItsMessage)
{
    PipelineFixture f;
    // The scheme is refused before any request is made, which the empty upload list below
    // confirms.
    AppState& s = f.make([](AppState& st) { st.setTranscriptionAPIURL("ftp://example.org"); });
    f.dictate();
    const QString message = "Invalid provider URL: Provider URL must use http or https.";
    EXPECT_EQ(s.errorMessage(), message);
    EXPECT_EQ(s.statusText(), "Error");
    EXPECT_TRUE(f.uploads().isEmpty());
    // Unlike a run without a file, this one has audio, so its failure is recorded with the same
    // message the user sees.
    ASSERT_EQ(s.pipelineHistory().size(), 1);
    EXPECT_EQ(s.pipelineHistory().first().postProcessingStatus(), "Error: " + message);
}

// ----- Cancellation at each stage

enum class Stage { whileStopping, awaitingContext, uploading, postProcessing };

// Each stage is a separate test with its own fixture, and all of them share the same expectations
// after the cancel.
class PipelineCancel : public ::testing::TestWithParam<Stage> {};

TEST_P(PipelineCancel, LeavesNoRecordNoCopyAndDeliversNothing)
{
    const Stage stage = GetParam();
    PipelineFixture f;
    // The answer is valid but comes 400 ms late, so the cancel falls while the upload is under
    // way. Its text "late" would show in the last transcript if the run still accepted it.
    if (stage == Stage::uploading)
        f.server.scriptNext("POST", "/transcribe", [] {
            Response r = Response::json(200, R"({"rawTranscript":"late","cleanedTranscript":"late"})");
            r.delayMs = 400;
            return r;
        }());
    // A stalled reply holds the run in its clean-up until the cancel.
    if (stage == Stage::postProcessing)
        f.provider.scriptAlways(Reply::stall());
    AppState& s = f.make([&](AppState& st) {
        if (stage == Stage::postProcessing)
            PipelineFixture::useProvider(st, f.provider);
    });
    // Created for all stages so that it can be published at the end, but handed to the run only
    // when the stage is about waiting for it.
    auto contextTask = std::make_shared<ContextCaptureTask>();
    AppState::RecordingHandOff h = f.recordAndStop();
    if (stage == Stage::awaitingContext)
        h.contextTask = contextTask;

    // Here the cancel comes first, so the finished recording reaches a run that is already
    // cancelled and must not revive it.
    if (stage == Stage::whileStopping) {
        s.cancelTranscription();
        AppStatePipelineTestAccess::stopCompletion(s, h);
    } else {
        AppStatePipelineTestAccess::stopCompletion(s, h);
        // Proves that a copy existed before the cancel; otherwise the empty folder checked at the
        // end would say nothing about its removal.
        ASSERT_EQ(f.savedRecordings().size(), 1);
        if (stage == Stage::uploading) {
            // The server having seen the request is the sign that this stage is reached; the
            // clean-up stage below waits for its own request likewise.
            ASSERT_TRUE(waitFor([&] { return !f.uploads().isEmpty(); }));
        }
        if (stage == Stage::postProcessing) {
            ASSERT_TRUE(waitFor([&] { return !f.provider.completions().isEmpty(); }));
        }
        if (stage == Stage::awaitingContext)
            spin(50);
        // Makes sure the cancel meets a live run and not one that has already ended by itself.
        ASSERT_TRUE(s.isTranscribing());
        s.cancelTranscription();
    }
    EXPECT_EQ(s.statusText(), "Cancelled");
    EXPECT_FALSE(s.isTranscribing());
    // A late answer, a late context and the timers all find the run gone.
    contextTask->publish(AppContext{});
    // Longer than the 400 ms of the delayed answer, so it arrives within this wait and has its
    // chance to do harm.
    spin(700);
    f.runDelivery();
    EXPECT_TRUE(s.pipelineHistory().isEmpty());
    EXPECT_TRUE(f.savedRecordings().isEmpty());
    EXPECT_TRUE(f.keyboard.sent.isEmpty());
    EXPECT_EQ(f.clipboard.writes, 0);
    EXPECT_TRUE(s.lastTranscript().isEmpty());
    EXPECT_FALSE(AppStatePipelineTestAccess::hasRunTask(s));
    // Delivery has moved the fake timers on, so "Cancelled" has given way to "Ready" as after any
    // other ended run.
    EXPECT_EQ(s.statusText(), "Ready");
    EXPECT_FALSE(f.statuses.contains("Pasted at cursor!"));
}

// Supplies the last part of the test's name, so a failure names the stage instead of an index.
std::string stageName(const ::testing::TestParamInfo<Stage>& info)
{
    switch (info.param) {
    case Stage::whileStopping:
        return "whileStopping";
    case Stage::awaitingContext:
        return "awaitingContext";
    case Stage::uploading:
        return "uploading";
    case Stage::postProcessing:
        return "postProcessing";
    }
    // Reached only by a value outside the enumerators; the function still has to return something
    // then.
    return "unknown";
}

INSTANTIATE_TEST_SUITE_P(Pipeline, PipelineCancel,
                         ::testing::Values(Stage::whileStopping, Stage::awaitingContext, Stage::uploading,
                                           Stage::postProcessing),
                         stageName);

// A quit while a finished run's paste waits for the clipboard's read (up to 11 s): the
// run's row is stored before the process ends, and only once.
TEST(TranscriptionPipeline, AQuitWhileThePasteWaitsForTheClipboardStoresTheRunFirst)
{
    PipelineFixture f;
    AppState& s = f.make();
    // Keeping the user's clipboard means reading it before the paste. With the read held under way
    // on the next line, the delivery has to wait.
    s.setPreserveClipboard(true);
    f.clipboard.readUnderWay = true;
    const AppState::RecordingHandOff h = f.recordAndStop();
    AppStatePipelineTestAccess::stopCompletion(s, h);
    ASSERT_TRUE(waitFor([&] { return AppStatePipelineTestAccess::deliveryWaitsForClipboard(s); }, 10000))
        << "the delivery never waited for the clipboard";
    // The run has ended but its row is still pending, which is the state the quit must save.
    EXPECT_TRUE(s.pipelineHistory().isEmpty());

    // Called directly and synchronously, so the row must be there when it returns.
    s.keepRunsUnderWayBeforeQuit();
    ASSERT_EQ(s.pipelineHistory().size(), 1) << "the run waiting for the clipboard was lost at quit";
    EXPECT_EQ(s.pipelineHistory().first().postProcessedTranscript(), "Привет, мир.");

    // The read ends after all: the delivery that follows stores nothing more.
    f.clipboard.readUnderWay = false;
    // Forty steps of 100 on the fake clock, with the event loop run after each, so that timers and
    // queued events which start one another all get their turn.
    for (int i = 0; i < 40; ++i) {
        f.scheduler.advance(100);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(AppStatePipelineTestAccess::deliveryWaitsForClipboard(s));
    EXPECT_EQ(s.pipelineHistory().size(), 1);
}

// A history database the disk refuses (SQLite's "database or disk is full", made real by
// capping the file at the pages it has): the run is delivered, and the refusal is told as
// the app's other full-disk messages are.
TEST(TranscriptionPipeline, AHistoryRowTheDiskRefusesIsToldAsAFullDisk)
{
    PipelineFixture f;
    AppState& s = f.make();
    QString connection;
    // The connection's name is not known here, so it is found by the database file it points to.
    // Passing false keeps the lookup from opening a connection.
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (QSqlDatabase::database(name, false).databaseName().endsWith(PipelineHistoryStore::databaseFileName()))
            connection = name;
    }
    ASSERT_FALSE(connection.isEmpty()) << "the history is not in a database file";
    // The query must use the app's own connection, because SQLite applies max_page_count per
    // connection.
    QSqlQuery cap(QSqlDatabase::database(connection, false));
    ASSERT_TRUE(cap.exec(QStringLiteral("PRAGMA page_count")) && cap.next());
    const int pages = cap.value(0).toInt();
    // The limit equals the present page count, so the file can still reuse its free space but
    // cannot grow.
    ASSERT_TRUE(cap.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
    // A row larger than a page needs pages the file may not grow by.
    s.setCustomVocabulary(QString(20000, QLatin1Char('a')));

    f.dictate();
    f.deliver(); // the row is stored once the paste is out
    EXPECT_TRUE(s.pipelineHistory().isEmpty());
    // The message says that the run cannot be saved in the history because the disk has no space.
    // Only the storing fails; the run itself was carried through.
    EXPECT_EQ(s.errorMessage(),
              std::optional<QString>(QStringLiteral("Не удаётся сохранить запуск в истории: на диске нет места")));
}

} // namespace
