// The pipeline's smaller steps: the vocabulary merge, the status texts, the run record,
// the service configuration, the history's trim, maintenance and the retry of a run.
#include "PipelineTestSupport.h"

#include "history/PipelineHistoryStore.h"
#include "processing/AudioStorage.h"
#include "processing/PostProcessingService.h"
#include "processing/RunRecord.h"
#include "processing/VocabularyMerge.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

using namespace PipelineTestSupport;

namespace {

// ----- Vocabulary merge

struct MergeCase {
    const char* name;
    QStringList pending; // newest first
    QStringList dismissed;
    QStringList suggested;
    // An empty list is a different answer from none: with only a dismissed term suggested, the
    // merge returns a list with nothing in it.
    std::optional<QStringList> expected; // none: the list is left alone
};

void PrintTo(const MergeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Both ends are included, and descending gives the newest-first order of the pending list:
// numbered("t", 1, 3, true) is t3, t2, t1.
QStringList numbered(const QString& prefix, int from, int to, bool descending)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list.append(prefix + QString::number(i));
    if (descending)
        std::reverse(list.begin(), list.end());
    return list;
}

class VocabularyMergeTable : public ::testing::TestWithParam<MergeCase> {};

TEST_P(VocabularyMergeTable, Merges)
{
    const MergeCase& c = GetParam();
    // A fixed time handed to the merge lets createdAt be compared exactly, whatever the clock
    // says.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    QList<VocabularySuggestion> pending;
    // Old entries differ from new ones in both source and time, so an entry that the merge rebuilt
    // or added can be told apart.
    for (const QString& term : c.pending)
        pending.append({term, "old", now.addSecs(-60)});
    QList<SuggestedTerm> suggested;
    for (const QString& term : c.suggested)
        suggested.append({term, "transcript"});
    // The set holds the terms as the table spells them, here in lower case; the merge has to find
    // "grpc" when the answer says "gRPC".
    const QSet<QString> dismissed(c.dismissed.begin(), c.dismissed.end());

    const auto merged = VocabularyMerge::merge(pending, suggested, dismissed, now);
    // Has to be an ASSERT: past this point both are set or both are empty, so the expected list
    // can be read without a further check.
    ASSERT_EQ(merged.has_value(), c.expected.has_value());
    if (!merged)
        return;
    QStringList terms;
    for (const VocabularySuggestion& s : *merged) {
        terms.append(s.term);
        // What was not pending must come from this merge, so it carries the time and the source of
        // the new suggestion. The comparison is exact in case, as the merge leaves the spelling of
        // pending terms alone.
        if (!c.pending.contains(s.term)) {
            EXPECT_EQ(s.createdAt, now);
            EXPECT_EQ(s.source, "transcript");
        }
    }
    EXPECT_EQ(terms, *c.expected);
}

// Accepted terms go to the front one by one and the list is then cut to 20. From n1 to n21 the
// result is n21 down to n2, so the earliest one falls out. The cut also happens when every term is
// skipped: t25 to t1 becomes t25 to t6. Only an answer without terms leaves the 25 entries as they
// are.
INSTANTIATE_TEST_SUITE_P(
    Pipeline, VocabularyMergeTable,
    ::testing::Values(
        MergeCase{"noTermsLeavesTheListAlone", numbered("t", 1, 25, true), {}, {}, std::nullopt},
        MergeCase{"pendingInOtherCaseIsSkipped", {"kubernetes"}, {}, {"Kubernetes"}, QStringList{"kubernetes"}},
        MergeCase{"dismissedInAnyCaseIsSkipped", {}, {"grpc"}, {"gRPC"}, QStringList{}},
        MergeCase{"termIsTrimmedAndKeepsItsCase", {}, {}, {" \nZerbKorvel \n"}, QStringList{"ZerbKorvel"}},
        MergeCase{"blankTermIsSkipped", {}, {}, {"  ", "a"}, QStringList{"a"}},
        MergeCase{"twiceInOneAnswerIsAddedOnce", {}, {}, {"Qt", "qt"}, QStringList{"Qt"}},
        MergeCase{"lastAcceptedIsFirst", {"old"}, {}, {"one", "two"}, QStringList{"two", "one", "old"}},
        MergeCase{"twentyOneNewKeepTheLastTwenty", {}, {}, numbered("n", 1, 21, false), numbered("n", 2, 21, true)},
        MergeCase{
            "allSkippedStillCutsALongList", numbered("t", 1, 25, true), {"x"}, {"x"}, numbered("t", 6, 25, true)}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// ----- Status texts

struct StatusCase {
    TranscriptProcessingOutcome outcome;
    bool isRetry;
    // Stands for a "press enter" found in the transcript; it adds its words to the end of the
    // status, after those of the outcome and the retry.
    bool pressEnter;
    QString expected;
};

class StatusTable : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTable, Words)
{
    const StatusCase& c = GetParam();
    // The transcript "x" is a filler: the words depend only on the outcome, the press enter flag
    // and whether this is a retry.
    EXPECT_EQ(c.outcome.statusMessage(TranscriptCommandParsingResult{"x", c.pressEnter}, c.isRetry), c.expected);
}

using O = TranscriptProcessingOutcome;
// Only the two post-processing outcomes word a retry differently. A voice macro, an edit and an
// empty transcript read the same on a retry, which the rows with true as the second value pin
// down.
INSTANTIATE_TEST_SUITE_P(
    Pipeline, StatusTable,
    ::testing::Values(
        StatusCase{O::voiceMacro("Sign Off!"), false, false, "Voice macro used: Sign Off!"},
        StatusCase{O::voiceMacro("sign off"), true, false, "Voice macro used: sign off"},
        StatusCase{O::commandModeSucceeded(CommandInvocation::automatic), false, true,
                   "Edit mode succeeded (automatic); detected press enter command"},
        StatusCase{O::commandModeSucceeded(CommandInvocation::manual), true, false, "Edit mode succeeded (manual)"},
        StatusCase{O::commandModeFailedFallback(CommandInvocation::manual), false, false,
                   "Edit mode failed, using selected text (manual)"},
        StatusCase{O::skippedEmptyRawTranscript(), true, false,
                   "Skipped macros and post-processing for empty raw transcript"},
        StatusCase{O::postProcessingSucceeded(), false, false, "Post-processing succeeded"},
        StatusCase{O::postProcessingSucceeded(), true, true,
                   "Post-processing succeeded (retried); detected press enter command"},
        StatusCase{O::postProcessingFailedFallback(), false, false, "Post-processing failed, using raw transcript"},
        StatusCase{O::postProcessingFailedFallback(), true, false,
                   "Post-processing failed on retry, using raw transcript"}));

// ----- The record

TEST(RunRecordFields, ScreenshotStatusAndSystemPrompt)
{
    // The context is filled step by step to show the precedence: without a type the text falls
    // back to "image", a type replaces that, and an error wins over a type that is still set.
    AppContext c;
    EXPECT_EQ(RunRecord::screenshotStatus(c), "available (image)");
    c.screenshotMimeType = "image/png";
    EXPECT_EQ(RunRecord::screenshotStatus(c), "available (image/png)");
    c.screenshotError = "No frontmost application";
    EXPECT_EQ(RunRecord::screenshotStatus(c), "No frontmost application");

    // A prompt of nothing but white space counts as unset and gives the default. Any other prompt
    // comes back exactly as written, with its outer spaces and line break, so the user's text is
    // never trimmed.
    EXPECT_EQ(PostProcessingService::resolvedSystemPrompt(" \n\t "), PostProcessingService::defaultSystemPrompt);
    EXPECT_EQ(PostProcessingService::resolvedSystemPrompt(""), PostProcessingService::defaultSystemPrompt);
    EXPECT_EQ(PostProcessingService::resolvedSystemPrompt("  Be brief.\n"), "  Be brief.\n");
}

TEST(RunRecordFields, RecordCarriesIntentContextAndStateValues)
{
    // Nearly every field gets a value of its own, so that two fields swapped in makeItem would
    // show up in the checks below.
    AppContext c;
    c.appName = "Mail";
    c.selectedText = "sel";
    c.currentActivity = "Replying.";
    c.contextSystemPrompt = "sys";
    RunRecord::Inputs in;
    in.rawTranscript = "raw";
    in.postProcessedTranscript = "final";
    in.postProcessingPrompt = "prompt";
    in.systemPrompt = "system";
    in.context = c;
    in.processingStatus = "Post-processing succeeded";
    // This selection differs from the context's "sel" on purpose: selectedText comes from the
    // intent, spaces included, while capturedSelection comes from the context.
    in.intent = SessionIntent::command(CommandInvocation::automatic, " the text ");
    in.audioFileName = "A.wav";
    in.debugStatus = "Running post-processing";
    in.customVocabulary = "Qt";
    in.timestamp = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const PipelineHistoryItem item = RunRecord::makeItem(in);
    EXPECT_EQ(item.intent(), PipelineHistoryItemIntent::commandAutomatic);
    EXPECT_EQ(item.selectedText(), " the text ");
    EXPECT_EQ(item.capturedSelection(), "sel");
    EXPECT_EQ(item.contextSummary(), "Replying.");
    EXPECT_EQ(item.contextSystemPrompt(), "sys");
    EXPECT_EQ(item.contextScreenshotStatus(), "available (image)");
    EXPECT_EQ(item.postProcessingPrompt(), "prompt");
    EXPECT_EQ(item.debugStatus(), "Running post-processing");
    EXPECT_EQ(item.customVocabulary(), "Qt");
    EXPECT_EQ(item.audioFileName(), "A.wav");
    EXPECT_EQ(item.contextAppName(), "Mail");
    EXPECT_EQ(item.timestamp(), in.timestamp);
    // Every call makes a new id, even from the same inputs; a record that must keep its identity
    // cannot be built anew this way.
    EXPECT_NE(RunRecord::makeItem(in).id(), item.id());

    // Dictation has no selection of its own, and the "sel" still present in the context must not
    // slip into its place.
    in.intent = SessionIntent::dictation();
    EXPECT_EQ(RunRecord::makeItem(in).selectedText(), std::nullopt);
}

// ----- Service configuration

struct ConfigCase {
    const char* name;
    QString transcriptionURL, apiBaseURL, transcriptionKey, apiKey, language;
    QString expectedURL, expectedKey;
    // Empty stands for automatic language detection, which is also what a language that is not
    // offered turns into.
    std::optional<QString> expectedLanguage;
};

void PrintTo(const ConfigCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServiceConfiguration : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ServiceConfiguration, Resolves)
{
    const ConfigCase& c = GetParam();
    PipelineFixture f;
    // The values go in through the setters while the fixture sets up the state, so trimming and
    // fallback are tested from what a user would enter.
    AppState& s = f.make([&](AppState& st) {
        st.setTranscriptionAPIURL(c.transcriptionURL);
        st.setApiBaseURL(c.apiBaseURL);
        st.setTranscriptionAPIKey(c.transcriptionKey);
        st.setApiKey(c.apiKey);
        st.setTranscriptionLanguage(c.language);
    });
    EXPECT_EQ(s.resolvedTranscriptionBaseURL(), c.expectedURL);
    EXPECT_EQ(s.resolvedTranscriptionAPIKey(), c.expectedKey);
    EXPECT_EQ(s.resolvedTranscriptionLanguage(), c.expectedLanguage);
    // The resolved values above are one thing, the service built from them another: its language
    // is compared too, so the two cannot drift apart. The result has to be ok before value() may
    // be read.
    const auto made = s.makeTranscriptionService();
    ASSERT_TRUE(made.ok()) << made.failure().localizedDescription().toStdString();
    EXPECT_EQ(made.value()->language(), c.expectedLanguage);
}

// An own address or key is trimmed, and one made only of white space counts as unset. The
// provider's key is then taken unchanged: " llm-key" keeps its leading space. For the language, "
// RU " becomes "ru", while "xx" is dropped rather than sent.
INSTANTIATE_TEST_SUITE_P(
    Pipeline, ServiceConfiguration,
    ::testing::Values(ConfigCase{"ownAddressAndKeyTrimmed", " https://stt.example.org/v1 ", "https://llm.example.org",
                                 " stt-key ", "llm-key", "", "https://stt.example.org/v1", "stt-key", std::nullopt},
                      ConfigCase{"blankOwnValuesFallBackToTheProvider", "   ", "https://llm.example.org/v1", " \n",
                                 " llm-key", "de", "https://llm.example.org/v1", " llm-key", QString("de")},
                      ConfigCase{"languageIsNormalised", "", "https://llm.example.org", "", "", " RU ",
                                 "https://llm.example.org", "", QString("ru")},
                      ConfigCase{"unofferedLanguageIsAutomatic", "", "https://llm.example.org", "", "", "xx",
                                 "https://llm.example.org", "", std::nullopt}),
    [](const ::testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

// Needs no table, so it is a plain TEST; the parameterised tests run under the prefixed name
// Pipeline/ServiceConfiguration and do not clash with it.
TEST(ServiceConfiguration, UnusableProviderAddressFailsWithTheServiceMessage)
{
    PipelineFixture f;
    // The transcription address is not set here, so the provider's address is the one the service
    // has to be built from.
    AppState& s = f.make([](AppState& st) { st.setApiBaseURL("not a url"); });
    const auto made = s.makeTranscriptionService();
    ASSERT_FALSE(made.ok());
    EXPECT_FALSE(made.failure().localizedDescription().isEmpty());
}

// ----- History: trim, clear, delete

QString saveCopy(PipelineFixture& f)
{
    // Gives back the file name alone, as the history stores it; callers put the audio folder in
    // front to reach the file.
    const std::optional<SavedAudioFile> saved = AudioStorage::saveAudioFile(f.writeRecording());
    // An ASSERT cannot be used in a function that returns a value, so a failed copy is recorded
    // here and the caller goes on with an empty name.
    EXPECT_TRUE(saved.has_value());
    return saved ? saved->fileName : QString();
}

// Stores a finished dictation through the state's own call, so the trim and the removal of
// recordings take part. The one text serves as raw and final transcript; without audio the record
// names no recording.
void record(AppState& s, const QString& raw, const std::optional<QString>& audio)
{
    s.recordPipelineHistoryEntry(raw, raw, QString(), "sys", AppContext{}, "Post-processing succeeded",
                                 SessionIntent::dictation(), audio);
}

TEST(PipelineHistory, TwentyFirstRunDropsTheOldestAndItsRecording)
{
    PipelineFixture f;
    AppState& s = f.make();
    QStringList names;
    // One more than the 20 runs the history keeps, so exactly one has to go: "run 0", with
    // names[0] as its recording.
    for (int i = 0; i < 21; ++i) {
        names.append(saveCopy(f));
        record(s, QString("run %1").arg(i), names.last());
        QThread::msleep(2); // distinct timestamps
    }
    ASSERT_EQ(s.pipelineHistory().size(), 20);
    EXPECT_EQ(s.pipelineHistory().first().rawTranscript(), "run 20");
    EXPECT_EQ(s.pipelineHistory().last().rawTranscript(), "run 1");
    EXPECT_FALSE(QFile::exists(f.audioFolder() + "/" + names.first()));
    // The oldest run still kept; its file shows that the trim stopped after one. The count below
    // also rules out stray files.
    EXPECT_TRUE(QFile::exists(f.audioFolder() + "/" + names[1]));
    EXPECT_EQ(f.savedRecordings().size(), 20);
}

TEST(PipelineHistory, ClearAndDeleteRemoveRecordsWithTheirRecordings)
{
    PipelineFixture f;
    AppState& s = f.make();
    const QString a = saveCopy(f);
    // The pauses keep the timestamps apart, so the order is certain. Newest first, the list
    // becomes "c", "no audio", "a", and the indexes used below depend on that.
    record(s, "a", a);
    QThread::msleep(2);
    record(s, "no audio", std::nullopt);
    QThread::msleep(2);
    const QString c = saveCopy(f);
    record(s, "c", c);
    ASSERT_EQ(s.pipelineHistory().size(), 3);

    s.deleteHistoryEntry(QUuid::createUuid()); // not in the list: nothing happens
    EXPECT_EQ(s.pipelineHistory().size(), 3);

    s.deleteHistoryEntry(s.pipelineHistory()[1].id()); // the one without audio
    ASSERT_EQ(s.pipelineHistory().size(), 2);
    // Deleting a record that names no recording must leave the files of the other two in place.
    EXPECT_EQ(f.savedRecordings().size(), 2);

    // The newest is "c" now, and its file goes with it while the one of "a" stays. That leaves one
    // record with a recording for the clear to remove.
    s.deleteHistoryEntry(s.pipelineHistory().first().id());
    EXPECT_FALSE(QFile::exists(f.audioFolder() + "/" + c));
    EXPECT_TRUE(QFile::exists(f.audioFolder() + "/" + a));

    s.clearPipelineHistory();
    EXPECT_TRUE(s.pipelineHistory().isEmpty());
    EXPECT_TRUE(f.savedRecordings().isEmpty());
    EXPECT_FALSE(s.errorMessage().has_value());
}

// A run whose record is not stored leaves no recording behind: privacy mode switched on
// while it ran, or a history write the database refused.
TEST(PipelineHistory, ARunNotStoredTakesItsRecordingWithIt)
{
    enum class Why { privacyMode, refusedWrite };
    for (const Why why : {Why::privacyMode, Why::refusedWrite}) {
        SCOPED_TRACE(why == Why::privacyMode ? "privacy mode" : "refused write");
        // Each round gets a fixture of its own, since the second one destroys the history table.
        PipelineFixture f;
        AppState& s = f.make();
        const QString kept = saveCopy(f);
        // Stored while everything still works; its recording must outlive the run that is refused
        // later, so a cleanup that removes too much would be noticed.
        record(s, "stored before", kept);
        ASSERT_EQ(s.pipelineHistory().size(), 1);
        if (why == Why::privacyMode) {
            // Written to the defaults after the state was made, as when the user switches privacy
            // mode on in the middle of a run.
            f.defaults.defaults->setBool(QStringLiteral("privacy_mode"), true);
        } else {
            // Another connection takes the table away: the next write fails.
            const QString name = QStringLiteral("drop-history");
            {
                // The connection has its own name, so it does not replace another one in the
                // process. The inner block ends the database object and the query before
                // removeDatabase, which needs every user of the connection to be gone.
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(PipelineHistoryStore::defaultFolder() + QLatin1Char('/') +
                                   PipelineHistoryStore::databaseFileName());
                ASSERT_TRUE(db.open());
                QSqlQuery drop(db);
                ASSERT_TRUE(drop.exec(QStringLiteral("DROP TABLE PipelineHistoryEntry")))
                    << drop.lastError().text().toStdString();
            }
            QSqlDatabase::removeDatabase(name);
        }
        // The copy is made before the run is recorded, as in a real run: the file is there first,
        // and storing the record decides whether it may stay.
        const QString copy = saveCopy(f);
        ASSERT_TRUE(QFile::exists(f.audioFolder() + "/" + copy));
        record(s, "not stored", copy);
        EXPECT_FALSE(QFile::exists(f.audioFolder() + "/" + copy)) << "the copy outlived its record";
        EXPECT_TRUE(QFile::exists(f.audioFolder() + "/" + kept)) << "a stored run lost its recording";
        // A write that failed has to be reported to the user. Leaving the run out in privacy mode
        // is what the user asked for, so no message is demanded there.
        if (why == Why::refusedWrite) {
            EXPECT_TRUE(s.errorMessage().has_value());
        }
    }
}

// ----- Retry of a past run

PipelineHistoryItem storedRun(PipelineFixture& f, AppState& s, const std::optional<QString>& audio,
                              PipelineHistoryItemIntent intent = PipelineHistoryItemIntent::dictation,
                              const std::optional<QString>& selection = std::nullopt)
{
    // The stored context has an activity and a screenshot, so a retry can be checked for what it
    // keeps in the record and what it leaves out of the upload.
    AppContext c;
    c.currentActivity = "Stored activity.";
    c.screenshotDataURL = "data:image/jpeg;base64,AAAA";
    // Built the way a stored run is read back, from the saved intent and selection, so an edit run
    // without a selection can be asked for as well.
    const SessionIntent sessionIntent = SessionIntent::fromPersisted(intent, selection);
    s.recordPipelineHistoryEntry("old raw", "old final", "old prompt", "sys", c, "Error: upload failed", sessionIntent,
                                 audio);
    (void)f;
    // The newest run is first, so this is the one just stored. It is returned as a copy and keeps
    // the old values to compare with after a retry.
    return s.pipelineHistory().first();
}

TEST(PipelineRetry, RetryTranscribesTheStoredRecordingAndRewritesTheRecord)
{
    PipelineFixture f;
    FakeCloudServer::Transcript t;
    // Only the cleaned text is set. The record must end up with it as raw and final transcript
    // alike, both without the command: "Done now, press enter." becomes "Done now".
    t.cleaned = "Done now, press enter.";
    f.server.setTranscript(t);
    AppState& s = f.make();
    const PipelineHistoryItem item = storedRun(f, s, saveCopy(f));

    s.retryTranscription(item);
    s.retryTranscription(item); // a second press while it runs starts nothing
    // The id is entered as soon as the retry starts and leaves when it ends. That is how the
    // second call above is turned away, and what the wait below watches.
    EXPECT_TRUE(s.retryingItemIDs().contains(item.id()));
    ASSERT_TRUE(waitFor([&] { return s.retryingItemIDs().isEmpty(); }));

    ASSERT_EQ(f.uploads().size(), 1);
    const QJsonObject meta = uploadMeta(f.uploads().first());
    // The stored activity stays on this machine: the upload carries an empty summary and no source
    // app, yet the record still shows "Stored activity." afterwards.
    EXPECT_EQ(meta.value("contextSummary").toString(), "");
    EXPECT_FALSE(meta.contains("sourceApp"));
    ASSERT_EQ(s.pipelineHistory().size(), 1);
    const PipelineHistoryItem& after = s.pipelineHistory().first();
    // The record is rewritten under its old id, not added as a second run, so the list still has
    // one entry.
    EXPECT_EQ(after.id(), item.id());
    EXPECT_EQ(after.rawTranscript(), "Done now");
    EXPECT_EQ(after.postProcessedTranscript(), "Done now");
    EXPECT_EQ(after.postProcessingPrompt(), "(cloud cleanup)");
    EXPECT_EQ(after.postProcessingStatus(), "Post-processing succeeded (retried); detected press enter command");
    EXPECT_EQ(after.debugStatus(), "Retried");
    EXPECT_EQ(after.contextSummary(), "Stored activity.");
    // The recording stays linked to the record, so the same run can be retried again.
    EXPECT_EQ(after.audioFileName(), item.audioFileName());
    // A retry never delivers.
    f.runDelivery();
    EXPECT_TRUE(f.keyboard.sent.isEmpty());
    EXPECT_EQ(f.clipboard.writes, 0);
    // The last transcript belongs to runs that deliver; a retry changes the history alone.
    EXPECT_TRUE(s.lastTranscript().isEmpty());
}

TEST(PipelineRetry, FailedUploadMarksTheRecordAndKeepsItsTexts)
{
    PipelineFixture f;
    f.server.setQuotaExceeded(true);
    AppState& s = f.make();
    const PipelineHistoryItem item = storedRun(f, s, saveCopy(f));
    s.retryTranscription(item);
    ASSERT_TRUE(waitFor([&] { return s.retryingItemIDs().isEmpty(); }));
    const PipelineHistoryItem& after = s.pipelineHistory().first();
    EXPECT_EQ(after.debugStatus(), "Retry failed");
    EXPECT_TRUE(after.postProcessingStatus().startsWith("Error: ")) << after.postProcessingStatus().toStdString();
    // "Error: " is 7 characters long, so a longer status proves that a reason follows it.
    EXPECT_GT(after.postProcessingStatus().size(), 7);
    // A retry that fails replaces the statuses only. Emptying the texts would cost the user what
    // an earlier run had brought.
    EXPECT_EQ(after.rawTranscript(), "old raw");
    EXPECT_EQ(after.postProcessedTranscript(), "old final");
}

TEST(PipelineRetry, MissingOrUnsafeRecordingIsReportedAndNothingIsUploaded)
{
    // The first name points to no file; the second leads out of the audio folder and must be
    // refused for that, whether or not something lies there. Both give the same message.
    for (const QString& name : {QStringLiteral("gone.wav"), QStringLiteral("../PipelineHistory.sqlite")}) {
        PipelineFixture f;
        AppState& s = f.make();
        // The run is stored without a recording and the name is put into a copy of its fields. The
        // retry works from the item it is given, so the name never has to pass through the store.
        const PipelineHistoryItem item = storedRun(f, s, std::nullopt);
        PipelineHistoryItem::Fields fields = item.fields();
        fields.audioFileName = name;
        s.retryTranscription(PipelineHistoryItem(fields));
        EXPECT_EQ(s.errorMessage(), "Аудио file not found for retry.") << name.toStdString();
        EXPECT_TRUE(s.retryingItemIDs().isEmpty());
        // Gives an upload started by mistake time to reach the server; checked at once, the list
        // would be empty either way.
        spin(100);
        EXPECT_TRUE(f.uploads().isEmpty());
    }
}

TEST(PipelineRetry, RecordWithoutRecordingIsNotRetried)
{
    PipelineFixture f;
    AppState& s = f.make();
    const PipelineHistoryItem item = storedRun(f, s, std::nullopt);
    // A record that names no recording is passed over in silence, unlike one whose file cannot be
    // found, which sets an error message.
    s.retryTranscription(item);
    EXPECT_TRUE(s.retryingItemIDs().isEmpty());
    EXPECT_FALSE(s.errorMessage().has_value());
    spin(100);
    EXPECT_TRUE(f.uploads().isEmpty());
}

TEST(PipelineRetry, EditRunWithoutStoredSelectionIsRetriedAsDictation)
{
    PipelineFixture f;
    AppState& s = f.make();
    PipelineHistoryItem::Fields fields =
        storedRun(f, s, saveCopy(f), PipelineHistoryItemIntent::commandManual, std::nullopt).fields();
    // Set again on the copy, so the retry surely gets an edit run with no selection, whatever
    // storing it made of that combination.
    fields.intent = PipelineHistoryItemIntent::commandManual;
    fields.selectedText = std::nullopt;
    s.retryTranscription(PipelineHistoryItem(fields));
    ASSERT_TRUE(waitFor([&] { return s.retryingItemIDs().isEmpty(); }));
    // The words are those of a dictation: an edit would have said "Edit mode" with its manual
    // mark. Without a selection there is no text to edit, so the recording is transcribed plainly
    // instead of being given up.
    EXPECT_EQ(s.pipelineHistory().first().postProcessingStatus(), "Post-processing succeeded (retried)");
}

} // namespace
