// A dictation over a desktop the state reads itself: the context collected while
// recording reaches the upload and the history; edit mode takes the selection it finds;
// the live stream's final text replaces the upload, and a silent stream falls back to it.
#include "PipelineTestSupport.h"

#include "context/WindowScreenshot.h"
#include "processing/RealtimeTranscriptionService.h"
#include "session/RecordingStartError.h"
#include "support/FakeRealtimeServer.h"
#include "support/FakeWindowContextReader.h"

#include "processing/TranscriptionRun.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <condition_variable>
#include <mutex>

using namespace PipelineTestSupport;

// Reaches the recorder's side-feed callback, as its sample thread would call it.
class AudioRecorderTestAccess {
public:
    // Runs the callback on the calling thread. Without a callback the chunk is dropped silently,
    // so a test has to make sure that the stream exists before it feeds audio.
    static void feed(AudioRecorder& recorder, const QByteArray& chunk)
    {
        if (const auto callback = recorder.pcm16Callback())
            (*callback)(chunk);
    }
};

namespace {

// A complete desktop with one mail window. Process 777 and window 5 tie the frontmost application,
// the window list entry and the image together; change a number in one place and the parts no
// longer describe the same window.
FakeWindowContextReader::State mailWindow()
{
    FakeWindowContextReader::State s;
    FrontmostApplication app;
    app.processIdentifier = 777;
    app.localizedName = QStringLiteral("Thunderbird");
    app.bundleIdentifier = QStringLiteral("org.mozilla.thunderbird");
    app.focusedWindow = 5;
    s.frontmost = app;
    // The line break is there to be cleaned up: the tests expect the title as "Re: budget —
    // Thunderbird", with a space in its place.
    s.title = QStringLiteral("Re: budget\n— Thunderbird");
    s.frame = QRectF(0, 0, 320, 200);
    // The outer spaces separate two uses of the selection: the history keeps "the numbers"
    // trimmed, while the edit-mode request must carry the text with its spaces.
    s.selection = QStringLiteral("  the numbers  ");
    WindowListEntry w;
    w.windowNumber = 5;
    w.ownerProcessIdentifier = 777;
    w.onScreen = true;
    w.bounds = QRectF(0, 0, 320, 200);
    w.name = QStringLiteral("Re: budget — Thunderbird");
    s.windows = QList<WindowListEntry>{w};
    // One flat colour, so that a pixel read back after JPEG compression can still be compared with
    // a small tolerance.
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    s.windowImages = {{5, image}};
    return s;
}

// A desktop whose window list is not answered while held: the collection waits there.
class HeldDesktop : public FakeWindowContextReader {
public:
    void hold()
    {
        std::lock_guard lock(m_gateMutex);
        m_held = true;
    }
    // The flag changes under the mutex, so a waiting thread cannot miss it between its check and
    // its sleep. The notification comes after the unlock, so the woken thread does not run
    // straight into a held mutex.
    void release()
    {
        {
            std::lock_guard lock(m_gateMutex);
            m_held = false;
        }
        m_gate.notify_all();
    }
    // Blocks the calling thread while the desktop is held; the predicate makes it return at once
    // otherwise and ignores spurious wake-ups. After 20 seconds it answers even when still held,
    // so a test that fails before release() does not hang for good. The gate is unlocked before
    // the base class is called.
    std::optional<QList<WindowListEntry>> windowList() override
    {
        std::unique_lock lock(m_gateMutex);
        m_gate.wait_for(lock, std::chrono::seconds(20), [this] { return !m_held; });
        lock.unlock();
        return FakeWindowContextReader::windowList();
    }

private:
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_held = false;
};

} // namespace

// Ends a run in one of two ways while its collection is stuck in windowList(), starts a second
// recording over another window, and only then lets the first collection finish. Its late result
// must not show up in the second recording's diagnostics.
TEST(PipelineLiveContext, LateContextOfAnEndedRunNeverReachesTheNextRecording)
{
    enum class Ending { cancelled, contextTimedOut };
    for (const Ending ending : {Ending::cancelled, Ending::contextTimedOut}) {
        SCOPED_TRACE(ending == Ending::cancelled ? "cancelled" : "context timed out");
        PipelineFixture f;
        HeldDesktop desktop;
        desktop.set(mailWindow());
        desktop.hold();
        f.windowContext = &desktop;
        // With the fixture's selection provider removed, the selection is read from the desktop
        // fake, as the rest of the context is.
        AppState& s = f.make([&f](AppState&) { f.seams.selectionSnapshotProvider = nullptr; });
        const AppState::RecordingHandOff handOff = f.recordAndStop();
        PipelineFixture::Access::stopCompletion(s, handOff);
        ASSERT_TRUE(s.isTranscribing());
        if (ending == Ending::cancelled) {
            s.cancelTranscription();
        } else {
            // Gives the run real time to start waiting for its context before the scheduler jumps
            // over the whole limit.
            spin(50);
            f.scheduler.advance(int(TranscriptionRun::contextCaptureTimeoutSeconds * 1000));
        }
        ASSERT_TRUE(waitFor([&] { return !s.isTranscribing(); }, 10000));

        // The next recording, in another window; then the first collection ends late.
        FakeWindowContextReader::State second = mailWindow();
        second.title = QStringLiteral("Second window");
        // Set while the first collection is still held, so that the second recording finds a title
        // the test can tell from the first.
        desktop.set(second);
        QStringList titles;
        // Collects every title that is announced. A late title that showed briefly and was then
        // overwritten would be missed by a look at the final value alone.
        QObject::connect(&s.runInspection(), &RunInspection::lastContextWindowTitleChanged,
                         [&titles](const QString& title) { titles.append(title); });
        s.toggleRecording();
        ASSERT_TRUE(waitFor([&] { return s.isRecording(); }));
        // Released only once the second recording is running, which is the moment when a late
        // result could be taken for the new one's.
        desktop.release();
        ASSERT_TRUE(waitFor([&] { return titles.contains(QStringLiteral("Second window")); }));
        // The second title may arrive before the first collection's result does, so the stale one
        // gets a little longer to appear.
        spin(100);
        EXPECT_FALSE(titles.contains(QStringLiteral("Re: budget — Thunderbird"))) << titles.join(u'|').toStdString();
        EXPECT_EQ(s.runInspection().lastContextWindowTitle(), QStringLiteral("Second window"));
        EXPECT_EQ(s.runInspection().lastPostProcessingStatus(), QStringLiteral("App context captured"));
    }
}

// A run that stopped waiting for its context went on with the stop-time fallback: that is
// the context its record and the shown diagnostics keep, also when the collection answers
// later. The fallback names the focused window's own title only: a window without a
// title gives none, not the application's name.
TEST(PipelineLiveContext, AContextArrivingAfterTheRunGaveUpIsDropped)
{
    PipelineFixture f;
    HeldDesktop desktop;
    FakeWindowContextReader::State untitled = mailWindow();
    // No title at all, while the application still has a name: the history must then record
    // std::nullopt and not "Thunderbird".
    untitled.title = std::nullopt;
    desktop.set(untitled);
    desktop.hold();
    f.windowContext = &desktop;
    AppState& s = f.make([&f](AppState&) { f.seams.selectionSnapshotProvider = nullptr; });
    const AppState::RecordingHandOff handOff = f.recordAndStop();
    PipelineFixture::Access::stopCompletion(s, handOff);
    ASSERT_TRUE(s.isTranscribing());
    spin(50);
    f.scheduler.advance(int(TranscriptionRun::contextCaptureTimeoutSeconds * 1000));
    ASSERT_TRUE(waitFor([&] { return !s.isTranscribing(); }, 10000));
    f.deliver(); // the row is stored after the paste
    ASSERT_EQ(s.pipelineHistory().size(), 1);
    const PipelineHistoryItem& item = s.pipelineHistory().first();
    EXPECT_EQ(item.contextAppName(), QStringLiteral("Thunderbird"));
    EXPECT_EQ(item.contextWindowTitle(), std::nullopt) << "the application's name stood in for the title";
    EXPECT_EQ(item.contextScreenshotStatus(), QStringLiteral("No app context captured before stop"));

    const QString status = s.runInspection().lastPostProcessingStatus();
    const QString screenshotStatus = s.runInspection().lastContextScreenshotStatus();
    const QString title = s.runInspection().lastContextWindowTitle();
    // Counting starts after the run has ended and its row is stored, so the run's own updates are
    // not included and a single change is already a failure.
    int changes = 0;
    QObject::connect(&s.runInspection(), &RunInspection::lastPostProcessingStatusChanged, [&changes] { ++changes; });
    QObject::connect(&s.runInspection(), &RunInspection::lastContextWindowTitleChanged, [&changes] { ++changes; });
    QObject::connect(&s.runInspection(), &RunInspection::lastContextScreenshotStatusChanged, [&changes] { ++changes; });
    desktop.release();
    // The collection ends within moments once released; give it ample time to do harm.
    EXPECT_FALSE(waitFor([&] { return changes > 0; }, 2000)) << "the late context replaced the diagnostics";
    EXPECT_EQ(s.runInspection().lastPostProcessingStatus(), status);
    EXPECT_EQ(s.runInspection().lastContextScreenshotStatus(), screenshotStatus);
    EXPECT_EQ(s.runInspection().lastContextWindowTitle(), title);
    EXPECT_NE(s.runInspection().lastPostProcessingStatus(), QStringLiteral("App context captured"));
}

// Follows one context through both of its destinations, the upload's metadata and the history row.
// The test sets up no model provider, and the summary it expects is the fixed sentence that names
// the application.
TEST(PipelineLiveContext, DictationCarriesTheWindowsContextIntoTheUploadAndTheHistory)
{
    PipelineFixture f;
    FakeWindowContextReader desktop;
    desktop.set(mailWindow());
    f.windowContext = &desktop;
    AppState& s = f.make([&f](AppState&) { f.seams.selectionSnapshotProvider = nullptr; });
    f.dictate();

    ASSERT_EQ(f.uploads().size(), 1);
    const QString summary = QStringLiteral(
        "Could not reliably infer a two-sentence summary for Thunderbird from the screenshot and metadata.");
    EXPECT_EQ(uploadMeta(f.uploads().first()).value("contextSummary").toString(), summary);
    f.deliver(); // the row is stored after the paste
    ASSERT_EQ(s.pipelineHistory().size(), 1);
    const PipelineHistoryItem& item = s.pipelineHistory().first();
    EXPECT_EQ(item.contextAppName(), "Thunderbird");
    EXPECT_EQ(item.contextBundleIdentifier(), "org.mozilla.thunderbird");
    EXPECT_EQ(item.contextWindowTitle(), "Re: budget — Thunderbird");
    EXPECT_EQ(item.capturedSelection(), "the numbers");
    EXPECT_EQ(item.contextScreenshotStatus(), "available (image/jpeg)");
    // Has to stop the test on failure, because the optional is dereferenced just below.
    ASSERT_TRUE(item.contextScreenshotDataURL());
    // Skips the 23 characters of "data:image/jpeg;base64," (5 for "data:", 10 for the type, 8 for
    // ";base64,"); the rest is the encoded image.
    const QImage shot =
        QImage::fromData(QByteArray::fromBase64(item.contextScreenshotDataURL()->mid(23).toLatin1()), "JPEG");
    ASSERT_EQ(shot.size(), QSize(320, 200));
    // The centre pixel was painted with red 200. JPEG is lossy, so anything from 190 to 210
    // passes.
    EXPECT_NEAR(shot.pixelColor(160, 100).red(), 200, 10);
    EXPECT_EQ(s.runInspection().lastContextAppName(), "Thunderbird");
}

// The spoken words are the command and the selected text is what it works on: "make it shorter"
// goes in, and the model's "numbers" comes out as the transcript.
TEST(PipelineLiveContext, EditModeRewritesTheSelectionFoundAtThePress)
{
    PipelineFixture f;
    FakeWindowContextReader desktop;
    desktop.set(mailWindow());
    f.windowContext = &desktop;
    FakeCloudServer::Transcript transcript;
    transcript.raw = transcript.cleaned = QStringLiteral("make it shorter");
    f.server.setTranscript(transcript);
    // The same reply serves each request, so the test does not depend on how many the run makes or
    // in which order.
    f.provider.scriptAlways(FakeModelProvider::Reply::content(QStringLiteral("numbers")));
    AppState& s = f.make([&](AppState& st) {
        f.seams.selectionSnapshotProvider = nullptr;
        st.setIsCommandModeEnabled(true);
        st.setCommandModeStyle(CommandModeStyle::automatic);
        PipelineFixture::useProvider(st, f.provider);
    });
    f.dictate();
    EXPECT_EQ(s.lastTranscript(), "numbers");
    f.deliver(); // the row is stored after the paste
    ASSERT_EQ(s.pipelineHistory().size(), 1);
    EXPECT_EQ(s.pipelineHistory().first().postProcessingStatus(), "Edit mode succeeded (automatic)");
    // The transform was asked about the selection exactly as made.
    bool sawSelection = false;
    // One matching request is enough. The two spaces on either side are part of the search, so a
    // trimmed selection would not match.
    for (const FakeModelProvider::Request& r : f.provider.completions())
        sawSelection = sawSelection || r.body.contains("  the numbers  ");
    EXPECT_TRUE(sawSelection);
}

namespace {

// A fixture joined to a fake realtime server, with the state already set to stream to it. The
// upload server answers "uploaded words", so the text of a run shows which path produced it. The
// pointer s refers to the state that f.make() returned and is set once, in the constructor.
struct LiveStream {
    PipelineFixture f;
    FakeRealtimeServer rt;
    AppState* s = nullptr;

    explicit LiveStream(FakeRealtimeServer::Script script) : rt(script)
    {
        // The server must be listening before the settings callback below asks for its address.
        EXPECT_TRUE(rt.listen());
        FakeCloudServer::Transcript transcript;
        transcript.raw = transcript.cleaned = QStringLiteral("uploaded words");
        f.server.setTranscript(transcript);
        s = &f.make([this](AppState& st) {
            st.setRealtimeStreamingEnabled(true);
            st.setRealtimeStreamingModel(QStringLiteral(" rt-model "));
            st.setTranscriptionAPIURL(rt.baseURL());
            st.setTranscriptionAPIKey(QStringLiteral("rt-key"));
        });
    }

    // Starts, streams one chunk through the recorder's side feed, stops.
    AppState::RecordingHandOff recordAndStream()
    {
        AppState::RecordingHandOff h;
        // Clears any earlier hand-off; otherwise the wait after the stop could be satisfied by an
        // old one.
        f.handOff.reset();
        // The hook only stores the hand-off. The caller starts the run later by passing it to
        // stopCompletion().
        AppStateTestAccess::setRecordingFinishedHook(
            *s, [this](const AppState::RecordingHandOff& handOff) { f.handOff = handOff; });
        s->toggleRecording();
        EXPECT_TRUE(waitFor([&] { return s->isRecording(); }));
        EXPECT_TRUE(PipelineFixture::Access::realtimeStream(*s));
        // The length is given because the bytes contain zeros: read as a C string, the literal
        // would end after its first byte. The four bytes make two 16-bit samples.
        AudioRecorderTestAccess::feed(s->audioRecorder(), QByteArray("\x10\x00\x20\x00", 4));
        // Waits until the chunk has reached the server, so that the stop cannot overtake it.
        EXPECT_TRUE(waitFor([&] { return rt.framesOfType("input_audio_buffer.append").size() == 1; }));
        s->toggleRecording();
        EXPECT_TRUE(waitFor([&] { return f.handOff.has_value(); }));
        // The hook captures this object, so it is taken out as soon as the hand-off has arrived.
        AppStateTestAccess::setRecordingFinishedHook(*s, {});
        // A failed EXPECT does not leave the function, so after a timeout the optional may be
        // empty; the default hand-off stands in for it.
        h = f.handOff.value_or(AppState::RecordingHandOff{});
        // Points the hand-off to a recording the fixture writes, which is what a fall-back upload
        // sends.
        h.filePath = f.writeRecording();
        return h;
    }
};

} // namespace

TEST(PipelineLiveContext, StreamsTheAudioAndUsesTheStreamsFinalText)
{
    LiveStream live(FakeRealtimeServer::Script::completedOnCommit);
    live.rt.setTranscript(QStringLiteral("streamed words"));
    const AppState::RecordingHandOff h = live.recordAndStream();
    EXPECT_EQ(live.rt.authorization(), "Bearer rt-key");
    EXPECT_EQ(live.rt.framesOfType("session.update").size(), 1);
    // The Base64 form of the bytes 10 00 20 00 fed in recordAndStream(): 10 00 20 gives "EAAg" and
    // the last 00 gives "AA==".
    EXPECT_EQ(live.rt.framesOfType("input_audio_buffer.append").first().value("audio").toString(), "EAAgAA==");
    PipelineFixture::Access::stopCompletion(*live.s, h);
    ASSERT_TRUE(waitFor([&] { return !live.s->isTranscribing(); }, 10000));
    EXPECT_EQ(live.s->runInspection().lastRawTranscript(), "streamed words");
    EXPECT_TRUE(live.f.uploads().isEmpty());
    EXPECT_EQ(live.rt.framesOfType("input_audio_buffer.commit").size(), 1);
    // The closing travels over the socket and may reach the server after the run has ended, hence
    // the wait. Code 1000 is WebSocket's normal closure.
    ASSERT_TRUE(waitFor([&] { return live.rt.clientGone(); }));
    EXPECT_EQ(live.rt.closeCode(), 1000);
}

TEST(PipelineLiveContext, SilentStreamFallsBackToTheUploadAfterItsDeadline)
{
    LiveStream live(FakeRealtimeServer::Script::neverAnswers);
    const AppState::RecordingHandOff h = live.recordAndStream();
    PipelineFixture::Access::stopCompletion(*live.s, h);
    // The deadline concerns the final text, so the clock must not move until the commit has
    // arrived. The short spin after it shows that the run really waits and has not uploaded
    // already.
    ASSERT_TRUE(waitFor([&] { return live.rt.framesOfType("input_audio_buffer.commit").size() == 1; }));
    spinFor(20);
    EXPECT_TRUE(live.s->isTranscribing());
    EXPECT_TRUE(live.f.uploads().isEmpty());
    // Jumps over the whole time limit at once; the upload that follows is real work, so its end is
    // awaited in real time.
    live.f.scheduler.advance(qint64(RealtimeTranscriptionService::finalTranscriptTimeoutSeconds * 1000));
    ASSERT_TRUE(waitFor([&] { return !live.s->isTranscribing(); }, 10000));
    EXPECT_EQ(live.f.uploads().size(), 1);
    EXPECT_EQ(live.s->runInspection().lastRawTranscript(), "uploaded words");
}

// In edit mode a refused screen capture ends the recording itself, with an error text and one
// alert, and nothing is uploaded.
TEST(PipelineLiveContext, ScreenshotWithoutPermissionEndsAnEditModeRecording)
{
    PipelineFixture f;
    FakeWindowContextReader desktop;
    FakeWindowContextReader::State state = mailWindow();
    state.captureAllowed = false;
    desktop.set(state);
    f.windowContext = &desktop;
    QList<AppState::PermissionAlert> alerts;
    AppState& s = f.make([&](AppState& st) {
        f.seams.selectionSnapshotProvider = nullptr;
        st.setIsCommandModeEnabled(true);
        st.setCommandModeStyle(CommandModeStyle::automatic);
        // Records the alert where the application would present it, so that the kind and number of
        // alerts can be checked.
        f.seams.permissionAlertPresenter = [&alerts](AppState::PermissionAlert a, const QString&) { alerts.append(a); };
    });
    int captures = 0;
    // The comparison adds 1 for each "App context captured" and 0 for other texts, so the counter
    // holds the number of finished collections.
    QObject::connect(&s.runInspection(), &RunInspection::lastPostProcessingStatusChanged,
                     [&captures](const QString& v) { captures += v == "App context captured"; });
    s.toggleRecording();
    ASSERT_TRUE(waitFor([&] { return s.statusText() == "Screenshot Required"; }));
    EXPECT_FALSE(s.isRecording());
    EXPECT_EQ(s.errorMessage(), WindowScreenshot::permissionError);
    EXPECT_FALSE(s.permissionRequests().hasScreenRecordingPermission());
    EXPECT_EQ(alerts, QList<AppState::PermissionAlert>{AppState::PermissionAlert::screenshot});

    // Each recording starts with a fresh reaction: the next edit-mode recording ends too.
    s.toggleRecording();
    // Not recording is also true before the second recording has begun. The second capture proves
    // that it ran, so both conditions are needed.
    ASSERT_TRUE(waitFor([&] { return captures == 2 && !s.isRecording(); }));
    EXPECT_EQ(alerts.size(), 2);
    EXPECT_TRUE(f.uploads().isEmpty());
}

TEST(PipelineLiveContext, AScreenWithoutAnImageDoesNotEndAnEditModeRecording)
{
    // Capture is allowed, but the window server gives no image of anything (a depth it
    // cannot convert, windows gone): that is no permission the user could grant, so the
    // command goes on without a screenshot and no permission alert opens.
    PipelineFixture f;
    FakeWindowContextReader desktop;
    FakeWindowContextReader::State state = mailWindow();
    // Both sources are emptied, the window's own image and the picture of the screen; with either
    // one left there would still be something to show.
    state.windowImages.clear();
    state.screen = QImage();
    desktop.set(state);
    f.windowContext = &desktop;
    QList<AppState::PermissionAlert> alerts;
    AppState& s = f.make([&](AppState& st) {
        f.seams.selectionSnapshotProvider = nullptr;
        st.setIsCommandModeEnabled(true);
        st.setCommandModeStyle(CommandModeStyle::automatic);
        f.seams.permissionAlertPresenter = [&alerts](AppState::PermissionAlert a, const QString&) { alerts.append(a); };
    });
    int captures = 0;
    QObject::connect(&s.runInspection(), &RunInspection::lastPostProcessingStatusChanged,
                     [&captures](const QString& v) { captures += v == "App context captured"; });
    s.toggleRecording();
    // The decision about the recording falls once the collection is done. The spin after it gives
    // a wrong stop or alert time to show.
    ASSERT_TRUE(waitFor([&] { return captures == 1; }));
    spinFor(50);
    EXPECT_TRUE(s.isRecording()) << "the recording was ended as if a permission were missing";
    EXPECT_NE(s.statusText(), "Screenshot Required");
    EXPECT_TRUE(alerts.isEmpty());
    s.toggleRecording();
    ASSERT_TRUE(waitFor([&] { return !s.isRecording(); }));
    // The stop hands the recording on to a run; cancelling it leaves no work going when the test
    // ends.
    s.cancelTranscription();
}

// Checks the order in which a wording is chosen. A missing device has its own text; a description
// saying that the operation could not be completed gets the input-error text, in any letter case
// and even with a status, as with -50; otherwise a status such as -10868 is quoted; without one
// the description is shown as it is.
TEST(RecordingStartError, WordingByKindOfError)
{
    // A desktop we do not know: the sound settings are described, not named.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "MATE");
    EXPECT_EQ(RecordingStartError::formattedRecordingStartError(AudioRecorderError::missingInputDevice()),
              "Failed to start recording: No audio input device available.");
    struct Case {
        const char* description;
        std::optional<qint64> status;
        const char* text;
    };
    const Case cases[] = {
        {"The Operation Couldn't Be Completed. (-50)", -50,
         "Failed to start recording: Аудио input error. Verify microphone access is granted and a working mic is "
         "selected in the sound settings of your desktop."},
        {"the operation could not be completed", std::nullopt,
         "Failed to start recording: Аудио input error. Verify microphone access is granted and a working mic is "
         "selected in the sound settings of your desktop."},
        {"Device busy", -10868,
         "Failed to start recording (audio subsystem error -10868). Check microphone permissions and selected input "
         "device."},
        {"Device busy", std::nullopt, "Failed to start recording: Device busy"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordingStartError::formattedRecordingStartError(QString::fromUtf8(c.description), c.status),
                  QString::fromUtf8(c.text))
            << c.description;
    // qgetenv() gives an empty array for a variable that is not set, so that case is restored by
    // removing the variable. The process is shared with other tests, which would otherwise go on
    // seeing "MATE".
    if (desktop.isEmpty())
        qunsetenv("XDG_CURRENT_DESKTOP");
    else
        qputenv("XDG_CURRENT_DESKTOP", desktop);
}
