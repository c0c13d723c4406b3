// Where a run's context and raw text come from: the captured context, a collection still
// running at stop (with its time limit), the fall-back; the live stream and its silent
// fall-back to the upload.
#include "PipelineTestSupport.h"

#include "processing/TranscriptionRun.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace PipelineTestSupport;

namespace {

// Drives whole runs through PipelineFixture and checks which context and which raw text each one
// ends up with. A test either calls dictate() for a complete run, or takes the hand-off from
// recordAndStop(), attaches a context task or a scripted stream, and passes it to stopCompletion()
// itself. Attaching has to come before stopCompletion(), which starts the run. Results are read
// from the fake server's uploads, the history row and the run inspection fields; a successful run
// gets its row only after deliver(). Time limits run on the fixture's scheduler, while spin() and
// waitFor() let real events through.
TEST(PipelineContext, FallbackContextNamesTheFrontmostApplicationAndGoesToTheCloud)
{
    PipelineFixture f;
    f.frontmost.appName = "Terminal";
    f.frontmost.bundleIdentifier = "xterm";
    f.frontmost.windowTitle = "build";
    AppState& s = f.make();
    f.dictate();
    ASSERT_EQ(f.uploads().size(), 1);
    const QJsonObject meta = uploadMeta(f.uploads().first());
    EXPECT_EQ(meta.value("contextSummary").toString(),
              "Could not refresh app context at stop time; using text-only post-processing.");
    f.deliver(); // the row is stored after the paste
    ASSERT_EQ(s.pipelineHistory().size(), 1);
    const PipelineHistoryItem& item = s.pipelineHistory().first();
    EXPECT_EQ(item.contextAppName(), "Terminal");
    EXPECT_EQ(item.contextBundleIdentifier(), "xterm");
    EXPECT_EQ(item.contextWindowTitle(), "build");
    // No selection is recorded as an absent value, not as an empty string.
    EXPECT_EQ(item.capturedSelection(), std::nullopt);
    EXPECT_EQ(item.contextScreenshotStatus(), "No app context captured before stop");
    EXPECT_EQ(item.contextSystemPrompt(), AppContextService::defaultContextPrompt());
    EXPECT_EQ(s.runInspection().lastContextScreenshotStatus(), "No app context captured before stop");
}

TEST(PipelineContext, CapturedContextIsUsedForUploadRecordAndLastRunFields)
{
    PipelineFixture f;
    AppState& s = f.make();
    f.dictate([](AppState::RecordingHandOff& h) { h.capturedContext = collectedContext(); });
    ASSERT_EQ(f.uploads().size(), 1);
    EXPECT_EQ(uploadMeta(f.uploads().first()).value("contextSummary").toString(),
              "The user replies to a budget thread.");
    f.deliver(); // the row is stored after the paste
    ASSERT_EQ(s.pipelineHistory().size(), 1);
    const PipelineHistoryItem& item = s.pipelineHistory().first();
    EXPECT_EQ(item.contextAppName(), "Mail");
    EXPECT_EQ(item.capturedSelection(), "the numbers");
    EXPECT_EQ(item.contextScreenshotStatus(), "available (image/jpeg)");
    EXPECT_EQ(item.contextScreenshotDataURL(), "data:image/jpeg;base64,AAAA");
    EXPECT_EQ(s.runInspection().lastContextAppName(), "Mail");
    EXPECT_EQ(s.runInspection().lastContextLLMPrompt(), "What is the user doing?");
    EXPECT_EQ(s.runInspection().lastContextSummary(), "The user replies to a budget thread.");
}

TEST(PipelineContext, RunWaitsForARunningCollectionBeforeTheUpload)
{
    PipelineFixture f;
    AppState& s = f.make();
    auto task = std::make_shared<ContextCaptureTask>();
    AppState::RecordingHandOff h = f.recordAndStop();
    // The task has no result until publish() is called, so the run finds a collection that is
    // still going on.
    h.contextTask = task;
    AppStatePipelineTestAccess::stopCompletion(s, h);
    // Proves an absence: the run gets real time in which it could upload too early.
    spin(200);
    EXPECT_TRUE(f.uploads().isEmpty()) << "uploaded before the context was settled";
    task->publish(collectedContext());
    ASSERT_TRUE(waitFor([&] { return !s.isTranscribing(); }));
    ASSERT_EQ(f.uploads().size(), 1);
    EXPECT_EQ(uploadMeta(f.uploads().first()).value("sourceApp").toString(), "Mail");
    f.deliver(); // the row is stored after the paste
    ASSERT_EQ(s.pipelineHistory().size(), 1);
    EXPECT_EQ(s.pipelineHistory().first().contextAppName(), "Mail");
}

TEST(PipelineContext, CollectionThatNeverAnswersGivesWayToTheFallbackAfterItsLimit)
{
    PipelineFixture f;
    f.frontmost.appName = "Editor";
    AppState& s = f.make();
    auto task = std::make_shared<ContextCaptureTask>();
    AppState::RecordingHandOff h = f.recordAndStop();
    h.contextTask = task;
    AppStatePipelineTestAccess::stopCompletion(s, h);
    // Lets the run reach its wait before the fake clock moves, so that the limit counts from the
    // clock's present position.
    spin(100);
    // Stops one millisecond short of the limit, and the later advance(1) lands exactly on it. If
    // the limit were 2 seconds, the steps would be 1999 ms and 1 ms, which pins the boundary from
    // both sides.
    f.scheduler.advance(qint64(TranscriptionRun::contextCaptureTimeoutSeconds * 1000) - 1);
    spin(100);
    EXPECT_TRUE(f.uploads().isEmpty()) << "gave up before the limit";
    f.scheduler.advance(1);
    ASSERT_TRUE(waitFor([&] { return !s.isTranscribing(); }));
    ASSERT_EQ(f.uploads().size(), 1);
    f.deliver(); // the row is stored after the paste
    ASSERT_EQ(s.pipelineHistory().size(), 1);
    EXPECT_EQ(s.pipelineHistory().first().contextAppName(), "Editor");
    EXPECT_EQ(s.pipelineHistory().first().contextScreenshotStatus(), "No app context captured before stop");
    // A context that timed out does not fail the run: the text is still pasted.
    EXPECT_EQ(s.statusText(), "Pasted at cursor!");
}

// ----- The live stream

struct StreamCase {
    const char* name;
    // A text or an error to answer with; std::nullopt leaves the commit unanswered.
    std::optional<CloudResult<QString>> streamAnswer;
    int expectedUploads;
    QString delivered;
};

// GoogleTest finds this overload by argument lookup and prints the case's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << c.name;
}

class PipelineStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PipelineStream, StreamTextFirstUploadWhenItFails)
{
    const StreamCase& c = GetParam();
    PipelineFixture f;
    AppState& s = f.make();
    auto stream = std::make_shared<ScriptedStream>();
    stream->answer = c.streamAnswer;
    AppState::RecordingHandOff h = f.recordAndStop();
    // The stream has to be in place before stopCompletion(), since the run started there is what
    // commits it.
    AppStatePipelineTestAccess::setRealtimeStream(s, stream);
    AppStatePipelineTestAccess::stopCompletion(s, h);
    ASSERT_TRUE(waitFor([&] { return !s.isTranscribing(); }));
    EXPECT_EQ(stream->commits, 1);
    EXPECT_GE(stream->cancels, 1) << "the run closes its stream when it ends";
    // An empty text counts as an answer: "emptyStreamText" expects 0 uploads and delivers "". Only
    // the failed stream leads to an upload, and the text then comes from the fixture's server.
    EXPECT_EQ(f.uploads().size(), c.expectedUploads);
    EXPECT_EQ(s.lastTranscript(), c.delivered);
    EXPECT_FALSE(s.errorMessage().has_value());
    f.deliver(); // the row is stored after the paste
    ASSERT_EQ(s.pipelineHistory().size(), 1);
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pipeline, PipelineStream,
    ::testing::Values(StreamCase{"streamText", CloudResult<QString>(QString("from the stream")), 0, "from the stream"},
                      StreamCase{"emptyStreamText", CloudResult<QString>(QString()), 0, ""},
                      StreamCase{"streamFailsUploadTakesOver",
                                 CloudResult<QString>(URLLoadingError(URLLoadingError::Code::networkConnectionLost)), 1,
                                 "Привет, мир."}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(PipelineStream, CancelWhileTheStreamIsAwaitedClosesItAndUploadsNothing)
{
    PipelineFixture f;
    AppState& s = f.make();
    auto stream = std::make_shared<ScriptedStream>(); // never answers
    AppState::RecordingHandOff h = f.recordAndStop();
    AppStatePipelineTestAccess::setRealtimeStream(s, stream);
    AppStatePipelineTestAccess::stopCompletion(s, h);
    // Cancelling before the commit would test a different moment; from here on the run is waiting
    // for the final text.
    ASSERT_TRUE(waitFor([&] { return stream->commits == 1; }));
    s.cancelTranscription();
    // Checked without a wait: cancelTranscription() has to close the stream before it returns.
    EXPECT_GE(stream->cancels, 1);
    spin(200);
    EXPECT_TRUE(f.uploads().isEmpty());
    EXPECT_TRUE(s.pipelineHistory().isEmpty());
    EXPECT_EQ(s.statusText(), "Cancelled");
}

TEST(PipelineStream, StreamCancelledByItselfFailsTheRunInsteadOfHangingIt)
{
    PipelineFixture f;
    AppState& s = f.make();
    auto stream = std::make_shared<ScriptedStream>();
    // The cancelled code comes from the stream here, and nobody calls cancelTranscription(). The
    // run must therefore not pass for one the user cancelled: it ends as "Error" and leaves a
    // history row, where a user's cancel leaves none.
    stream->answer = CloudResult<QString>(URLLoadingError(URLLoadingError::Code::cancelled));
    AppState::RecordingHandOff h = f.recordAndStop();
    AppStatePipelineTestAccess::setRealtimeStream(s, stream);
    AppStatePipelineTestAccess::stopCompletion(s, h);
    ASSERT_TRUE(waitFor([&] { return !s.isTranscribing(); })) << "the run never ended";
    EXPECT_EQ(s.statusText(), "Error");
    EXPECT_FALSE(AppStatePipelineTestAccess::hasRunTask(s));
    // No deliver() is needed, as a failed run has nothing to paste and its row is there already.
    ASSERT_EQ(s.pipelineHistory().size(), 1);
}

// ----- Vocabulary suggestions of the upload

TEST(PipelineVocabulary, SuggestionsOfTheUploadArePending)
{
    PipelineFixture f;
    FakeCloudServer::Transcript t;
    t.suggestionsJSON = R"([{"term":" Kubernetes ","source":"transcript"},{"term":"ЗербКорвел","source":"context"}])";
    f.server.setTranscript(t);
    // The dismissed term is in lower case and the server's is in mixed case, so the match has to
    // ignore case for Cyrillic letters too. Of the two suggestions only " Kubernetes " is left,
    // with its spaces trimmed.
    AppState& s = f.make([](AppState& st) { st.setVocabularyDismissed({"зербкорвел"}); });
    f.dictate();
    ASSERT_EQ(s.vocabularySuggestions().size(), 1);
    EXPECT_EQ(s.vocabularySuggestions().first().term, "Kubernetes");
    EXPECT_EQ(s.vocabularySuggestions().first().source, "transcript");
}

} // namespace
