/*
 * Runs the live test with injected key events, a test microphone served by PulseAudio and a fake
 * cloud server, then checks the view's state, the requests the server received and that the app's
 * own dictation stayed out of it. makeLiveTest() prepares a signed-in view and installs the
 * dependencies; after that appear() starts listening, a press and a release drive one recording,
 * and disappear() hands the keys back. Two further tests cover checking and storing the API key,
 * which go through the view without a live test being set up. The last test repeats a recording
 * through the visible step.
 */
#include "SetupViewFixture.h"

#include "PulseTestServer.h"

#include "audio/AudioRecorder.h"
#include "cloud/TranscriptionService.h"
#include "onboarding/SetupTestHotkeyHarness.h"
#include "support/TestAudioCapture.h"

#include "platform/AppName.h"

#include <QFileInfo>
#include <QPointer>
#include <QStackedWidget>

namespace {

const VirtualKeyCode fn{63}, lcmd{55};
using Phase = SetupView::TestPhase;

// Adds to the view fixture a microphone reader shared by the whole suite, a live test with
// replaceable parts, and weak pointers to the recorders it makes.
class SetupLiveTestTest : public SetupViewFixture {
protected:
    // Without a low-latency reader the test microphone delivers its first audio seconds late.
    static void SetUpTestSuite() { s_keeper = new PulseTestServer::LowLatencyKeeper; }
    static void TearDownTestSuite()
    {
        // The pointer is cleared as well as deleted, because SetUp() tests it and the suite may be
        // set up again in the same process when tests are repeated.
        delete s_keeper;
        s_keeper = nullptr;
    }
    void SetUp() override
    {
        // Both checks come before the fixture's own set-up. A fatal failure here returns at once
        // and GoogleTest skips the test body, so a missing sound server shows up as such and not
        // as a timeout later on.
        ASSERT_TRUE(TestEnvironment::requirePulseAudio());
        ASSERT_TRUE(s_keeper && s_keeper->ready());
        SetupViewFixture::SetUp();
    }
    static inline PulseTestServer::LowLatencyKeeper* s_keeper = nullptr;

    // The live test over the fake cloud (signed in) and, unless replaced, the real recorder
    // on the test microphone.
    SetupLiveTest& makeLiveTest(SetupLiveTest::Dependencies dependencies = {})
    {
        // Only the first call builds the view and signs in; a table that calls this for each row
        // keeps the same view and session.
        if (!view) {
            makeView();
            signIn();
        }
        // Only the parts left empty are filled in, so a test can replace one, such as
        // startRecorder, and keep the others as they are.
        if (!dependencies.makeService) {
            dependencies.makeService = [this] {
                // The service gets plain pointers to the fixture's api and session, so both have
                // to outlive it.
                return TranscriptionService::create(QString(), TranscriptionService::defaultProviderBaseURL,
                                                    TranscriptionService::defaultTranscriptionModel, std::nullopt,
                                                    TranscriptionService::Dependencies{api.get(), session.get()});
            };
        }
        if (!dependencies.makeRecorder) {
            dependencies.makeRecorder = [this] {
                auto recorder = std::make_unique<AudioRecorder>(&testAudioCapture());
                // Ownership goes to the live test with the return; what is kept here is a
                // QPointer, which turns null when the recorder is destroyed. A test that supplies
                // its own makeRecorder leaves this list empty.
                recorders.push_back(recorder.get());
                return recorder;
            };
        }
        // Installing the dependencies puts a new live test in place, so the reference is taken
        // afterwards. One from an earlier call should not be used any more.
        SetupViewTestAccess::setLiveTestDependencies(*view, std::move(dependencies));
        return view->liveTest();
    }

    // Returns false when the phase has not been seen within the limit. The match is exact, so it
    // suits phases that last, such as recording or done.
    bool waitForPhase(Phase phase, int timeoutMs = 8000)
    {
        return waitFor([this, phase] { return state().testPhase == phase; }, timeoutMs);
    }

    FakeKeyEventSource& keys() { return harness.keyEvents; }
    // Each recorder the test made, gone once the test let go of it.
    std::vector<QPointer<AudioRecorder>> recorders;
};

} // namespace

TEST_F(SetupLiveTestTest, HoldRecordsFromTheTestMicrophoneAndShowsTheCloudText)
{
    // Monitoring runs first so that the test can see it stop on appear() and resume on
    // disappear().
    appState().shortcutMonitoring().startHotkeyMonitoring();
    ASSERT_TRUE(appState().shortcutMonitoring().hotkeyManager().isRunning());
    SetupLiveTest& test = makeLiveTest();
    test.appear();
    // The app's own monitoring stands aside while the test listens.
    EXPECT_FALSE(appState().shortcutMonitoring().hotkeyManager().isRunning());
    EXPECT_TRUE(view->testHotkeyHarness().isRunning());

    keys().press(fn);
    ASSERT_TRUE(waitForPhase(Phase::recording));
    ASSERT_EQ(recorders.size(), 1u);
    // The recording phase can come before the microphone really delivers, so the 700 ms of audio
    // are counted only from the moment capture runs.
    ASSERT_TRUE(waitFor([this] { return recorders[0]->isCapturing(); }));
    spinFor(700);
    keys().release(fn);
    // The phase between recording and done may be over too quickly to be seen, so the test waits
    // for recording to end and then for the outcome, without asking for the step between.
    ASSERT_TRUE(waitFor([this] { return state().testPhase != Phase::recording; }));
    ASSERT_TRUE(waitForPhase(Phase::done));
    EXPECT_EQ(state().testError, std::nullopt);
    EXPECT_EQ(state().testTranscript, QStringLiteral("Привет, мир."));
    // One hold makes exactly one upload.
    EXPECT_EQ(server.requestsTo("POST", "/transcribe").size(), 1);
    // The real dictation never fired: no recording, no history.
    EXPECT_FALSE(appState().isRecording());
    EXPECT_TRUE(appState().pipelineHistory().isEmpty());

    // Leaving swaps the listeners back: the app's monitoring runs again and the test's harness
    // stops.
    test.disappear();
    EXPECT_TRUE(appState().shortcutMonitoring().hotkeyManager().isRunning());
    EXPECT_FALSE(view->testHotkeyHarness().isRunning());
}

TEST_F(SetupLiveTestTest, LeavingMidRecordingClosesTheMicrophoneAndStartsAfresh)
{
    SetupLiveTest& test = makeLiveTest();
    test.appear();
    keys().press(fn);
    ASSERT_TRUE(waitForPhase(Phase::recording));
    ASSERT_EQ(recorders.size(), 1u);
    ASSERT_TRUE(waitFor([this] { return recorders[0]->isCapturing(); }));
    // The test is left with the key still down. The release that follows must not finish the
    // abandoned recording, and it lets the later press count as a new one.
    test.disappear();
    keys().release(fn);
    // The recorder may already be destroyed or merely stopped; either way the microphone is
    // closed, so both are accepted.
    EXPECT_TRUE(!recorders[0] || !recorders[0]->isCapturing()) << "the microphone is still open";
    EXPECT_EQ(test.recorder(), nullptr);
    EXPECT_EQ(state().testPhase, Phase::idle);
    // Shown again, a press starts a new test.
    test.appear();
    keys().press(fn);
    EXPECT_TRUE(waitForPhase(Phase::recording));
    // Leaving again in the middle of a recording ends the test without waiting for a transcript.
    test.disappear();
}

TEST_F(SetupLiveTestTest, PhaseTableWithFakeRecorderStarts)
{
    // An empty startFailure means that the start reports success. Both rows end in done and differ
    // in the error shown and in whether recording is reached on the way.
    struct Case {
        const char* name;
        std::optional<AudioRecorderError> startFailure;
        Phase expected;
        std::optional<QString> error;
    };
    const std::vector<Case> cases = {
        {"the recorder cannot start", AudioRecorderError::failedToStartCaptureSession(QStringLiteral("busy")),
         Phase::done, AudioRecorderError::failedToStartCaptureSession(QStringLiteral("busy")).message()},
        // A recorder that never captured hands out no file.
        {"the recorder keeps no file", std::nullopt, Phase::done, QStringLiteral("No audio file was created.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupLiveTest::Dependencies deps;
        // The failure is copied into the closure, so the fake start does not depend on the table
        // row. Recorders are still made by makeLiveTest(), but none is ever started.
        deps.startRecorder = [failure = c.startFailure](AudioRecorder&, const QString&) { return failure; };
        SetupLiveTest& test = makeLiveTest(deps);
        test.appear();
        keys().press(fn);
        // Only a start that succeeds reaches recording. The release then asks the recorder for its
        // file, and as nothing was captured the phase goes to done with the missing-file message.
        if (!c.startFailure) {
            ASSERT_TRUE(waitForPhase(Phase::recording));
            keys().press(fn); // a second start while recording changes nothing
            keys().release(fn);
        }
        ASSERT_TRUE(waitForPhase(c.expected));
        EXPECT_EQ(state().testError, c.error);
        // Whatever went wrong, the harness must not be left believing that a transcription is
        // under way, and nothing may have been uploaded.
        EXPECT_FALSE(view->testHotkeyHarness().isTranscribing());
        EXPECT_TRUE(server.requestsTo("POST", "/transcribe").isEmpty());
        if (c.startFailure) {
            // The failed start reset the shortcut state: the release says nothing, the next press retries.
            keys().release(fn);
            spinFor(20);
            EXPECT_EQ(state().testPhase, Phase::done);
        }
        // Each row ends with the test off screen, the key up and the recorder list empty, so the
        // next one starts from the same point.
        test.disappear();
        keys().release(fn);
        recorders.clear();
    }
}

TEST_F(SetupLiveTestTest, PromptsFollowTheEnabledShortcuts)
{
    SetupLiveTest& test = makeLiveTest();
    // The names come from the preferences, so the test holds whatever the default shortcuts are,
    // as long as both are enabled at the start.
    const QString hold = appState().shortcutPreferences().holdShortcut().displayName();
    const QString toggle = appState().shortcutPreferences().toggleShortcut().displayName();
    EXPECT_EQ(test.testShortcutPrompt(), QStringLiteral("Удерживай ") + hold + QStringLiteral(" или нажми ") + toggle);
    EXPECT_EQ(test.retryShortcutPrompt(), test.testShortcutPrompt() + QStringLiteral(" — чтобы попробовать ещё раз"));
    // The same live test is asked again after each change, so the prompt has to be built from the
    // current preferences: hold and toggle, then hold alone, then the tray menu once neither is
    // left.
    appState().shortcutPreferences().setToggleShortcut(ShortcutBinding::disabled());
    EXPECT_EQ(test.testShortcutPrompt(), QStringLiteral("Удерживай ") + hold);
    appState().shortcutPreferences().setHoldShortcut(ShortcutBinding::disabled());
    EXPECT_EQ(test.testShortcutPrompt(), QStringLiteral("Открой меню значка в трее панели и выбери «Начать диктовку»"));
}

TEST_F(SetupLiveTestTest, ValidateAndContinueStoresTheBaseFirstAndTheKeyOnlyOnSuccess)
{
    makeView();
    SetupViewTestAccess::setStep(*view, SetupView::SetupStep::permissions);
    // The base carries an /api prefix, while the fake server scripts and records its requests
    // without it.
    const QString base = server.urlFor(QStringLiteral("/api/openai/v1")).toString();
    // A known earlier key makes it visible that a refused one did not replace it.
    appState().setApiKey(QStringLiteral("old-key"));

    // Refused: the base is stored, the key is not, the step stays.
    server.scriptNext("GET", "/openai/v1/models", FakeCloudServer::Response::json(401, "{}"));
    state().apiKeyInput = QStringLiteral("  bad-key\n");
    state().apiBaseURLInput = QStringLiteral(" ") + base + QStringLiteral("\n");
    view->validateAndContinue();
    // Checked straight after the call, before any answer can be handled: the base is stored and
    // the busy flag raised at once, while the key waits for the server.
    EXPECT_EQ(appState().apiBaseURL(), base);
    EXPECT_TRUE(state().isValidatingKey);
    ASSERT_TRUE(waitFor([this] { return !state().isValidatingKey; }));
    EXPECT_EQ(appState().apiKey(), QStringLiteral("old-key"));
    EXPECT_EQ(state().keyValidationError,
              QStringLiteral("Validation failed. Please check your API key and provider settings, then try again."));
    EXPECT_EQ(step(), SetupView::SetupStep::permissions);
    ASSERT_EQ(server.requestsTo("GET", "/openai/v1/models").size(), 1);
    // Spaces and the line break around the typed key are gone before it is sent.
    EXPECT_EQ(server.requestsTo("GET", "/openai/v1/models")[0].header("Authorization"), QByteArray("Bearer bad-key"));

    // Accepted, pressed twice: one check, the trimmed key stored, one step on.
    server.clearRequests();
    // The answer is scripted for every request, so a wrongly repeated check would also succeed and
    // be caught by the request count. The base input is left from the first part and still points
    // at the fake server.
    server.scriptAlways("GET", "/openai/v1/models", FakeCloudServer::Response::json(200, R"({"data":[]})"));
    state().apiKeyInput = QStringLiteral("good-key ");
    view->validateAndContinue();
    // The second press comes while the first check is running and has to be ignored; otherwise
    // there would be two requests or two steps forward.
    view->validateAndContinue();
    EXPECT_FALSE(state().keyValidationError);
    ASSERT_TRUE(waitFor([this] { return !state().isValidatingKey; }));
    // Gives a stray second check time to reach the server before the requests are counted.
    spinFor(50);
    EXPECT_EQ(server.requestsTo("GET", "/openai/v1/models").size(), 1);
    EXPECT_EQ(appState().apiKey(), QStringLiteral("good-key"));
    EXPECT_EQ(step(), SetupView::SetupStep::shortcut);
    // Trimming applies to the stored key only; the text in the input field stays as typed.
    EXPECT_EQ(state().apiKeyInput, QStringLiteral("good-key "));

    // An empty key: the default base is stored, nothing is asked.
    server.clearRequests();
    state().apiKeyInput.clear();
    state().apiBaseURLInput.clear();
    view->validateAndContinue();
    // An empty base input means the default address, stored even though the missing key ends the
    // check with an error. The input itself stays empty and is not filled with that default.
    EXPECT_EQ(appState().apiBaseURL(), PreferenceDefaults::defaultAPIBaseURL());
    ASSERT_TRUE(waitFor([this] { return !state().isValidatingKey; }));
    EXPECT_TRUE(state().keyValidationError);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(state().apiBaseURLInput.isEmpty());
}

// A good key the keyring will not keep: the step stays and says why, instead of moving on
// as though the key were saved; it still serves until quitting.
TEST_F(SetupLiveTestTest, ValidateAndContinueShowsAKeyringRefusalAndStays)
{
    makeView();
    SetupViewTestAccess::setStep(*view, SetupView::SetupStep::permissions);
    // The server accepts each check, since the same key is sent twice here; only the keyring
    // decides the outcome.
    server.scriptAlways("GET", "/openai/v1/models", FakeCloudServer::Response::json(200, R"({"data":[]})"));
    state().apiBaseURLInput = server.urlFor(QStringLiteral("/api/openai/v1")).toString();
    state().apiKeyInput = QStringLiteral("good-key");
    harness.secrets.refuseChanges = true;
    view->validateAndContinue();
    ASSERT_TRUE(waitFor([this] { return !state().isValidatingKey; }));
    // The word after the colon is the reason given by the fake keyring, so the message has to pass
    // on what the store reported.
    EXPECT_EQ(state().keyValidationError,
              QStringLiteral("Ключ принят, но связка ключей не сохранила его: refused. До выхода из ") +
                  AppName::displayName() + QStringLiteral(" он работает, потом его придётся ввести снова."));
    EXPECT_EQ(step(), SetupView::SetupStep::permissions) << "moved on as though the key were saved";
    EXPECT_EQ(appState().apiKey(), QStringLiteral("good-key")) << "the key still serves this run";

    // Once the keyring takes it, the same step goes on.
    harness.secrets.refuseChanges = false;
    // The inputs are unchanged, so a retry needs nothing typed again. The old message is gone as
    // soon as the new check starts, and must still be absent when it ends.
    view->validateAndContinue();
    EXPECT_FALSE(state().keyValidationError) << "a new check clears the old message";
    ASSERT_TRUE(waitFor([this] { return !state().isValidatingKey; }));
    EXPECT_FALSE(state().keyValidationError);
    EXPECT_EQ(step(), SetupView::SetupStep::shortcut);
}

// The step as the user sees it: the stored shortcut records from the test microphone and
// the fake cloud's text shows in the result box, while the app's own dictation stays idle.
TEST_F(SetupLiveTestTest, TheStepShowsTheCloudTextAfterARecordingWithTheStoredShortcut)
{
    appState().shortcutMonitoring().startHotkeyMonitoring();
    // The dependencies go in before the step is built, so the widget works with the live test that
    // uses the fake cloud and the test microphone.
    makeLiveTest();
    std::unique_ptr<QWidget> step(view->testTranscriptionStep());
    step->show();
    settle();
    // Reads the page on display instead of the state, so the waits below also prove that the
    // widget follows each phase change.
    const auto page = [&step] { return step->findChild<QStackedWidget*>()->currentWidget()->objectName(); };
    EXPECT_EQ(page(), QStringLiteral("phaseIdle"));

    keys().press(fn);
    ASSERT_TRUE(waitFor([&page] { return page() == QStringLiteral("phaseRecording"); }, 8000));
    ASSERT_EQ(recorders.size(), 1u);
    ASSERT_TRUE(waitFor([this] { return recorders[0]->isCapturing(); }));
    spinFor(700);
    keys().release(fn);
    ASSERT_TRUE(waitFor([&page] { return page() == QStringLiteral("phaseDone"); }, 8000));
    // The outcome comes in on its own spring.
    EXPECT_EQ(view->liveTest().lastPhaseChange().phase, Phase::done);
    // Compares the motion recorded with the phase change, so the test does not have to watch the
    // animation play.
    EXPECT_EQ(view->liveTest().lastPhaseChange().motion, SetupLiveTestMotion::spring(0.5, 0.7));
    auto* transcript = step->findChild<QLabel*>(QStringLiteral("testTranscript"));
    ASSERT_TRUE(transcript);
    EXPECT_TRUE(transcript->isVisibleTo(step.get()));
    EXPECT_EQ(transcript->text(), QStringLiteral("Привет, мир."));
    EXPECT_EQ(step->findChild<QLabel*>(QStringLiteral("doneTitle"))->text(),
              QStringLiteral("Готово — ") + AppName::displayName() + QStringLiteral(" готов к работе."));
    EXPECT_FALSE(appState().isRecording());
    EXPECT_TRUE(appState().pipelineHistory().isEmpty());
    // Destroying the step while it is shown has to end the test and give the keys back, just as
    // disappear() does.
    step.reset();
    EXPECT_TRUE(appState().shortcutMonitoring().hotkeyManager().isRunning());
}
