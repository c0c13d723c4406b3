#include "audio/AudioRecorder.h"
#include "overlay/RecordingOverlayManager.h"
#include "processing/AudioStorage.h"
#include "support/AppStateFixture.h"
#include "support/AppStateHarness.h"
#include "support/EventLoopWait.h"
#include "support/FakeSystemAudioStatus.h"
#include "support/OverlayFlush.h"
#include "support/TestEnvironment.h"

#include "app/RecordingStateFlag.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

// Reaches the session's private steps: the recorder's callbacks are private to the real
// recorder, so tests call the handlers it would call.
class AppStateSessionTestAccess {
public:
    static void recordingReady(AppState& s) { s.handleRecordingReady(s.m_liveRecordingGeneration); }
    static void recordingFailed(AppState& s, const AudioRecorderError& e)
    {
        s.cancelRecordingInitializationTimer();
        s.handleRecordingFailure(e);
    }
    static bool initializationTimerArmed(const AppState& s) { return s.m_recordingInitializationArmed; }
    static const std::optional<QUuid>& dismissToken(const AppState& s)
    {
        return s.m_timedOverlays.m_pendingOverlayDismissToken;
    }
    static void answerMicrophonePrompt(AppState& s, bool granted) { s.handleMicrophonePromptAnswer(granted); }
};

namespace {

using Access = AppStateSessionTestAccess;
using Alert = AppState::PermissionAlert;
using Phase = RecordingOverlayManager::Phase;
using Mode = RecordingTriggerMode;
using Mic = Permissions::MicrophoneAuthorization;

struct SessionFixture : AppStateFixture {
    FakeSystemAudioStatus audioStatus;
    std::unique_ptr<AppState> state;
    QList<std::pair<Alert, QString>> alerts;
    QList<AppState::RecordingHandOff> handOffs;
    std::atomic<int> recorderStarts{0};
    std::optional<AudioRecorderError> startFailure;
    AppSelectionSnapshot selection;

    AppState& make()
    {
        Platform p = platform();
        p.audioStatus = &audioStatus;
        state = std::make_unique<AppState>(p);
        seams.permissionAlertPresenter = [this](Alert a, const QString& m) { alerts.append({a, m}); };
        seams.selectionSnapshotProvider = [this] { return selection; };
        // Capture itself is the recorder's business (its own tests and the end-to-end
        // test); here a start succeeds or fails as the test says, without a device.
        seams.recorderStarter = [this](const QString&) {
            ++recorderStarts;
            return startFailure;
        };
        AppStateTestAccess::setRecordingFinishedHook(
            *state, [this](const AppState::RecordingHandOff& h) { handOffs.append(h); });
        return *state;
    }
    ~SessionFixture()
    {
        state.reset();
        // The flag file work reads the data folder from the environment.
        RecordingStateFlag::waitForPendingWrites();
    }

    QStringList soundNames() const
    {
        QStringList names;
        for (const auto& p : sounds.played)
            names.append(p.name);
        return names;
    }
    // The worker's answer to the recorder start reaches the main thread.
    void settleStart()
    {
        const int before = recorderStarts;
        ASSERT_TRUE(waitFor([&] { return recorderStarts >= std::max(before, 1); }));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void press(ShortcutEvent e) { state->handleShortcutEvent(e); }
};

// ----- State x event

TEST(SessionControl, HoldPressAndReleaseWithoutDelay)
{
    SessionFixture f;
    AppState& s = f.make();
    f.press(ShortcutEvent::holdActivated);
    EXPECT_TRUE(s.isRecording());
    EXPECT_EQ(s.statusText(), "Starting...");
    EXPECT_EQ(s.activeRecordingTriggerMode(), Mode::hold);
    EXPECT_FALSE(s.pendingShortcutStartMode().has_value());
    EXPECT_FALSE(s.pendingSelectionSnapshot().has_value());
    EXPECT_TRUE(s.automaticTerminationDisabled());
    f.settleStart();
    EXPECT_EQ(f.recorderStarts, 1);

    Access::recordingReady(s);
    EXPECT_EQ(s.statusText(), "Recording...");
    EXPECT_EQ(overlay(s).phase(), Phase::recording);
    EXPECT_EQ(f.soundNames(), QStringList{"Tink"});

    f.press(ShortcutEvent::holdDeactivated);
    EXPECT_FALSE(s.isRecording());
    EXPECT_TRUE(s.isTranscribing());
    EXPECT_EQ(s.statusText(), "Preparing audio...");
    EXPECT_EQ(s.runInspection().debugStatusMessage(), "Preparing audio");
    EXPECT_EQ(s.runInspection().lastContextScreenshotStatus(), "No screenshot");
    EXPECT_EQ(overlay(s).phase(), Phase::transcribing);
    EXPECT_EQ(f.soundNames(), (QStringList{"Tink", "Pop"}));
    EXPECT_FALSE(s.activeRecordingTriggerMode().has_value());

    // The recorder closes its (here empty) capture and the run goes to the pipeline.
    ASSERT_TRUE(waitFor([&] { return !f.handOffs.isEmpty(); }));
    EXPECT_FALSE(f.handOffs[0].filePath.has_value());
    EXPECT_FALSE(f.handOffs[0].intent.isCommandMode());
    EXPECT_TRUE(s.isCurrentRun(f.handOffs[0].runID));
    // The pipeline owns the end of the run.
    EXPECT_TRUE(s.isTranscribing());
}

TEST(SessionControl, StopAnswerWithoutRecordingOnlyResets)
{
    SessionFixture f;
    AppState& s = f.make();
    s.setShortcutStartDelay(0.3);
    f.press(ShortcutEvent::holdActivated);
    EXPECT_EQ(s.pendingShortcutStartMode(), Mode::hold);
    EXPECT_FALSE(s.isRecording());
    f.scheduler.advance(100);
    f.press(ShortcutEvent::holdDeactivated);
    f.scheduler.runAll();
    EXPECT_FALSE(s.isRecording());
    EXPECT_FALSE(s.isTranscribing());
    EXPECT_EQ(s.statusText(), "Ready");
    EXPECT_TRUE(f.sounds.played.isEmpty());
    EXPECT_FALSE(s.pendingShortcutStartMode().has_value());
    EXPECT_FALSE(s.shortcutSessionController().activeMode().has_value());
    EXPECT_EQ(f.recorderStarts, 0);
}

TEST(SessionControl, StartDelayBeginsAfterItsTime)
{
    SessionFixture f;
    AppState& s = f.make();
    s.setShortcutStartDelay(0.3);
    f.selection.selectedText = QStringLiteral("picked at the press");
    f.press(ShortcutEvent::holdActivated);
    ASSERT_TRUE(s.pendingSelectionSnapshot().has_value());
    EXPECT_EQ(s.pendingSelectionSnapshot()->selectedText, "picked at the press");
    f.scheduler.advance(299);
    EXPECT_FALSE(s.isRecording());
    f.scheduler.advance(1);
    EXPECT_TRUE(s.isRecording());
    EXPECT_EQ(s.activeRecordingTriggerMode(), Mode::hold);
    EXPECT_FALSE(s.pendingShortcutStartMode().has_value());
    f.settleStart();
}

TEST(SessionControl, LatchToToggleDuringTheDelay)
{
    SessionFixture f;
    AppState& s = f.make();
    s.setShortcutStartDelay(0.3);
    f.press(ShortcutEvent::holdActivated);
    f.press(ShortcutEvent::toggleActivated);
    EXPECT_EQ(s.pendingShortcutStartMode(), Mode::toggle);
    f.scheduler.advance(300);
    ASSERT_TRUE(s.isRecording());
    EXPECT_EQ(s.activeRecordingTriggerMode(), Mode::toggle);
    f.settleStart();
    // Letting go of the hold key no longer stops it.
    f.press(ShortcutEvent::holdDeactivated);
    f.press(ShortcutEvent::toggleDeactivated);
    EXPECT_TRUE(s.isRecording());
    // The next tap does.
    f.press(ShortcutEvent::toggleActivated);
    EXPECT_FALSE(s.isRecording());
    EXPECT_TRUE(s.isTranscribing());
}

TEST(SessionControl, LatchDuringAHoldRecordingShowsTheStopButton)
{
    SessionFixture f;
    AppState& s = f.make();
    f.press(ShortcutEvent::holdActivated);
    f.settleStart();
    EXPECT_EQ(overlay(s).triggerMode(), Mode::hold);
    f.press(ShortcutEvent::toggleActivated);
    EXPECT_EQ(s.activeRecordingTriggerMode(), Mode::toggle);
    EXPECT_EQ(overlay(s).triggerMode(), Mode::toggle);
    // The overlay's stop button now ends it (the handler runs on a later turn).
    s.overlayManager().pressStopButton();
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.isTranscribing());
}

TEST(SessionControl, OverlayStopButtonDoesNothingForAHoldRecording)
{
    SessionFixture f;
    AppState& s = f.make();
    f.press(ShortcutEvent::holdActivated);
    f.settleStart();
    s.overlayManager().pressStopButton();
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.isRecording());
}

TEST(SessionControl, MenuStartAndStopIsATranscribedToggleSession)
{
    SessionFixture f;
    AppState& s = f.make();
    s.toggleRecording();
    EXPECT_TRUE(s.isRecording());
    EXPECT_EQ(s.activeRecordingTriggerMode(), Mode::toggle);
    EXPECT_EQ(s.shortcutSessionController().activeMode(), Mode::toggle);
    f.settleStart();
    s.toggleRecording();
    EXPECT_TRUE(s.isTranscribing());
    ASSERT_TRUE(waitFor([&] { return !f.handOffs.isEmpty(); }));
    // While transcribing the menu's start is refused (the controller is still put in a
    // manual session, as a new tap would).
    s.toggleRecording();
    EXPECT_FALSE(s.isRecording());
    EXPECT_EQ(f.recorderStarts, 1);
}

TEST(SessionControl, MenuStartTakesTheManualFlagFromTheModifiersHeldAtTheClick)
{
    SessionFixture f;
    AppState& s = f.make();
    s.setIsCommandModeEnabled(true);
    s.setCommandModeStyle(CommandModeStyle::manual);
    s.setCommandModeManualModifier(CommandModeManualModifier::shift);
    s.shortcutMonitoring().startHotkeyMonitoring();
    f.selection.selectedText = QStringLiteral("some text");
    f.keyEvents.press(VirtualKey::leftShift); // left Shift
    s.toggleRecording();
    EXPECT_TRUE(s.isRecording());
    EXPECT_TRUE(s.currentSessionIntent().isManualCommand());
    f.keyEvents.release(VirtualKey::leftShift);
    f.settleStart();
}

// ----- Escape

TEST(SessionControl, EscapeMatrix)
{
    enum class Setup { idle, pendingHold, pendingToggle, recordingHold, recordingToggle, transcribing };
    struct Row {
        Setup setup;
        bool consumed;
        bool stillRecording;
        QString status;
    };
    const Row rows[] = {
        {Setup::idle, false, false, "Ready"},
        {Setup::pendingHold, false, false, "Ready"},
        {Setup::pendingToggle, true, false, "Cancelled"},
        {Setup::recordingHold, false, true, "Starting..."},
        {Setup::recordingToggle, true, false, "Cancelled"},
        {Setup::transcribing, true, false, "Cancelled"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.setup));
        SessionFixture f;
        AppState& s = f.make();
        s.setDictationAudioInterruptionEnabled(true);
        if (row.setup == Setup::pendingHold || row.setup == Setup::pendingToggle)
            s.setShortcutStartDelay(0.3);
        switch (row.setup) {
        case Setup::idle:
            break;
        case Setup::pendingHold:
        case Setup::recordingHold:
            f.press(ShortcutEvent::holdActivated);
            break;
        case Setup::pendingToggle:
        case Setup::recordingToggle:
            f.press(ShortcutEvent::toggleActivated);
            f.press(ShortcutEvent::toggleDeactivated);
            break;
        case Setup::transcribing:
            f.press(ShortcutEvent::holdActivated);
            f.settleStart();
            f.press(ShortcutEvent::holdDeactivated);
            s.setTranscribingAudioFileName(QStringLiteral("run.wav"));
            break;
        }
        const bool recordingBefore = s.isRecording();
        if (recordingBefore)
            f.settleStart();
        const int soundsBefore = int(f.sounds.played.size());
        QFile copy(AudioStorage::audioStorageDirectory() + "/run.wav");
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.close();

        EXPECT_EQ(s.handleEscapeKeyPress(), row.consumed);
        EXPECT_EQ(s.isRecording(), row.stillRecording);
        EXPECT_EQ(s.statusText(), row.status);
        EXPECT_FALSE(s.isTranscribing());
        EXPECT_EQ(int(f.sounds.played.size()), soundsBefore) << "no sound on a cancellation";
        if (row.status == "Cancelled") {
            EXPECT_FALSE(overlay(s).isVisible());
            EXPECT_FALSE(s.activeAudioInterruptionPreviouslyMuted().has_value());
            EXPECT_FALSE(f.audioStatus.muted) << "the output mute is undone";
            EXPECT_FALSE(s.automaticTerminationDisabled());
            EXPECT_FALSE(s.activeRecordingTriggerMode().has_value());
            EXPECT_FALSE(s.pendingShortcutStartMode().has_value());
            f.scheduler.advance(1999);
            EXPECT_EQ(s.statusText(), "Cancelled");
            f.scheduler.advance(1);
            EXPECT_EQ(s.statusText(), "Ready");
        }
        if (row.setup == Setup::transcribing) {
            EXPECT_FALSE(QFileInfo::exists(copy.fileName())) << "the run's audio copy is deleted";
            EXPECT_FALSE(s.transcribingAudioFileName().has_value());
        }
        if (row.setup == Setup::pendingToggle) {
            f.scheduler.runAll();
            EXPECT_FALSE(s.isRecording()) << "the cancelled delayed start never begins";
            EXPECT_EQ(f.recorderStarts, 0);
        }
    }
}

TEST(SessionControl, NewStatusWithinTwoSecondsOfACancelStays)
{
    SessionFixture f;
    AppState& s = f.make();
    f.press(ShortcutEvent::toggleActivated);
    f.settleStart();
    ASSERT_TRUE(s.handleEscapeKeyPress());
    f.scheduler.advance(1000);
    s.setStatusText(QStringLiteral("Something newer"));
    f.scheduler.advance(1500);
    EXPECT_EQ(s.statusText(), "Something newer");
}

// Every recorder operation before this one has delivered its answer to the main thread:
// the recorder runs them in order on its session thread and answers in that order.
void waitForRecorderAnswers(AudioRecorder& recorder)
{
    bool answered = false;
    recorder.stopRecording([&](const std::optional<QString>&) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
}

TEST(SessionControl, ACancelledRunDropsTheLateRecording)
{
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled while the file closes" : "not cancelled");
        SessionFixture f;
        AppState& s = f.make();
        f.press(ShortcutEvent::holdActivated);
        f.settleStart();
        f.press(ShortcutEvent::holdDeactivated);
        // Cancelled before the recorder has closed its file.
        if (cancelled) {
            ASSERT_TRUE(s.handleEscapeKeyPress());
        }
        waitForRecorderAnswers(s.audioRecorder());
        EXPECT_EQ(f.handOffs.size(), cancelled ? 0 : 1);
        EXPECT_EQ(s.isTranscribing(), !cancelled) << "the pipeline owns an uncancelled run";
    }
}

// ----- The start that was stopped before its capture was built

TEST(SessionControl, StopBeforeTheBackgroundStartReturnedTakesTheLateCaptureDown)
{
    // A capture that really comes up late: the real recorder on the test microphone.
    ASSERT_TRUE(TestEnvironment::requirePulseAudio());
    SessionFixture f;
    AppState& s = f.make();
    std::atomic<bool> release{false};
    std::atomic<bool> captured{false};
    AudioRecorder& recorder = s.audioRecorder();
    f.seams.recorderStarter = [&](const QString&) {
        while (!release)
            QThread::msleep(1);
        const auto failure = recorder.startRecording(TestEnvironment::testMicrophoneSource());
        captured = !failure && recorder.isCapturing();
        ++f.recorderStarts;
        return failure;
    };
    f.press(ShortcutEvent::holdActivated);
    f.press(ShortcutEvent::holdDeactivated);
    ASSERT_TRUE(s.isTranscribing());
    release = true;
    f.settleStart();
    ASSERT_TRUE(captured) << "the late start brought a live capture up";
    // The late answer neither starts the level feed nor brings the recording back, and
    // the capture it brought up goes down again.
    EXPECT_FALSE(s.isRecording());
    EXPECT_EQ(s.statusText(), "Preparing audio...");
    EXPECT_TRUE(waitFor([&] { return !recorder.isCapturing() && !recorder.isRecording(); }))
        << "the late capture stays live";
}

TEST(SessionControl, StartFailureAfterTheDictationEndedIsDropped)
{
    SessionFixture f;
    AppState& s = f.make();
    std::atomic<bool> release{false};
    f.seams.recorderStarter = [&](const QString&) {
        while (!release)
            QThread::msleep(1);
        ++f.recorderStarts;
        return std::optional<AudioRecorderError>(AudioRecorderError::missingInputDevice());
    };
    f.press(ShortcutEvent::toggleActivated);
    ASSERT_TRUE(s.handleEscapeKeyPress());
    release = true;
    f.settleStart();
    EXPECT_EQ(s.statusText(), "Cancelled");
    EXPECT_FALSE(s.errorMessage().has_value());
}

// ----- Beginning and failing

TEST(SessionControl, InitialisingOverlayOnlyWhenAudioIsSlow)
{
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow);
        SessionFixture f;
        AppState& s = f.make();
        f.press(ShortcutEvent::holdActivated);
        f.settleStart();
        EXPECT_TRUE(Access::initializationTimerArmed(s));
        if (slow) {
            f.scheduler.advance(200);
            EXPECT_EQ(overlay(s).phase(), Phase::initializing);
        } else {
            f.scheduler.advance(150);
        }
        Access::recordingReady(s);
        EXPECT_FALSE(Access::initializationTimerArmed(s));
        EXPECT_EQ(overlay(s).phase(), Phase::recording);
        f.scheduler.runAll();
        EXPECT_EQ(overlay(s).phase(), Phase::recording) << "a cancelled timer never fires";
        EXPECT_EQ(f.soundNames(), QStringList{"Tink"});
    }
}

TEST(SessionControl, RecorderStartFailureTakesEverythingDown)
{
    SessionFixture f;
    f.startFailure = AudioRecorderError::missingInputDevice();
    AppState& s = f.make();
    s.setDictationAudioInterruptionEnabled(true);
    f.press(ShortcutEvent::holdActivated);
    EXPECT_TRUE(f.audioStatus.muted);
    f.settleStart();
    EXPECT_FALSE(s.isRecording());
    EXPECT_EQ(s.statusText(), "Error");
    EXPECT_EQ(s.errorMessage(), "Failed to start recording: No audio input device available.");
    EXPECT_FALSE(f.audioStatus.muted);
    EXPECT_FALSE(overlay(s).isVisible());
    EXPECT_FALSE(s.automaticTerminationDisabled());
    EXPECT_FALSE(s.activeRecordingTriggerMode().has_value());
    EXPECT_FALSE(s.shortcutSessionController().activeMode().has_value());
    EXPECT_TRUE(f.sounds.played.isEmpty());
    RecordingStateFlag::waitForPendingWrites();
    EXPECT_FALSE(QFileInfo::exists(RecordingStateFlag::path()));
}

TEST(SessionControl, FailureWhileRecording)
{
    SessionFixture f;
    AppState& s = f.make();
    f.press(ShortcutEvent::toggleActivated);
    f.settleStart();
    Access::recordingReady(s);
    Access::recordingFailed(s, AudioRecorderError::noAudioBuffersReceived());
    EXPECT_FALSE(s.isRecording());
    EXPECT_EQ(s.statusText(), "Error");
    EXPECT_EQ(s.errorMessage(), "Failed to start recording: " + AudioRecorderError::noAudioBuffersReceived().message());
    EXPECT_FALSE(overlay(s).isVisible());
}

TEST(SessionControl, OutputMuteIsRestoredOnlyWhenThisDictationMutedIt)
{
    for (const bool mutedBefore : {false, true}) {
        SCOPED_TRACE(mutedBefore);
        SessionFixture f;
        f.audioStatus.muted = mutedBefore;
        AppState& s = f.make();
        s.setDictationAudioInterruptionEnabled(true);
        f.press(ShortcutEvent::holdActivated);
        EXPECT_TRUE(f.audioStatus.muted);
        EXPECT_EQ(s.activeAudioInterruptionPreviouslyMuted(), mutedBefore);
        f.settleStart();
        f.press(ShortcutEvent::holdDeactivated);
        EXPECT_EQ(f.audioStatus.muted, mutedBefore);
    }
    // A refused mute leaves nothing to restore.
    SessionFixture f;
    f.audioStatus.muteSettable = false;
    AppState& s = f.make();
    s.setDictationAudioInterruptionEnabled(true);
    f.press(ShortcutEvent::holdActivated);
    EXPECT_FALSE(s.activeAudioInterruptionPreviouslyMuted().has_value());
    f.settleStart();
    f.press(ShortcutEvent::holdDeactivated);
    EXPECT_EQ(f.audioStatus.muteRequests, QList<bool>{true});
}

// ----- Gates

TEST(SessionControl, FailingGates)
{
    struct Row {
        const char* name;
        std::function<void(SessionFixture&)> setup;
        QString error;
        QString status;
        QStringList sounds;
        Alert alert;
    };
    const QString screenError = QStringLiteral("Screen recording permission not granted. The X server gives no "
                                               "window images: log in to an X11 session (not Wayland).");
    // The desktop decides where its sound settings are.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    const Row rows[] = {
        {"accessibility",
         [](SessionFixture& f) { f.permissions.accessibility = false; },
         "XTest input permission required. The X server offers no XTest or XInput2: log in to an X11 "
         "session (not Wayland).",
         "No XTest input",
         {},
         Alert::accessibility},
        {"screen recording for an edit command",
         [](SessionFixture& f) {
             f.permissions.screenCapture = false;
             f.state->setIsCommandModeEnabled(true);
             f.selection.selectedText = QStringLiteral("to transform");
         },
         screenError,
         "Screenshot Required",
         {"Basso"},
         Alert::screenshot},
        {"microphone denied",
         [](SessionFixture& f) { f.permissions.microphone = Mic::denied; },
         "Микрофон unavailable: the sound server refused to record. Allow recording and check the input in "
         "Параметры системы KDE > Звук, then try again.",
         "No Микрофон",
         {},
         Alert::microphone},
        {"microphone restricted",
         [](SessionFixture& f) { f.permissions.microphone = Mic::restricted; },
         "Микрофон unavailable: no sound server answers, or it has no microphone. Start PulseAudio or PipeWire and "
         "connect a microphone (Параметры системы KDE > Звук), then try again.",
         "No Микрофон",
         {},
         Alert::microphone},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SessionFixture f;
        AppState& s = f.make();
        f.permissions.accessibility = true;
        s.permissionRequests().setHasAccessibility(true);
        row.setup(f);
        s.permissionRequests().setHasAccessibility(f.permissions.accessibility);
        f.press(ShortcutEvent::toggleActivated);
        EXPECT_FALSE(s.isRecording());
        EXPECT_EQ(s.errorMessage(), row.error);
        EXPECT_EQ(s.statusText(), row.status);
        EXPECT_EQ(f.soundNames(), row.sounds);
        ASSERT_EQ(f.alerts.size(), 1);
        EXPECT_EQ(f.alerts[0].first, row.alert);
        if (row.alert == Alert::screenshot) {
            EXPECT_EQ(f.alerts[0].second, screenError);
        }
        EXPECT_FALSE(s.activeRecordingTriggerMode().has_value());
        EXPECT_FALSE(s.currentSessionIntent().isCommandMode());
        EXPECT_FALSE(s.shortcutSessionController().activeMode().has_value());
        EXPECT_EQ(f.recorderStarts, 0);
    }
    if (desktop.isEmpty())
        qunsetenv("XDG_CURRENT_DESKTOP");
    else
        qputenv("XDG_CURRENT_DESKTOP", desktop);
}

TEST(SessionControl, AccessibilityGateReadsThePolledFlag)
{
    SessionFixture f;
    f.permissions.accessibility = false;
    AppState& s = f.make();
    // Granted a moment ago, not yet polled.
    f.permissions.accessibility = true;
    f.press(ShortcutEvent::holdActivated);
    EXPECT_FALSE(s.isRecording());
    EXPECT_EQ(s.statusText(), "No XTest input");
}

TEST(SessionControl, DictationWithoutScreenRecordingStartsAndRefreshesTheFlag)
{
    SessionFixture f;
    AppState& s = f.make();
    f.permissions.screenCapture = false;
    f.press(ShortcutEvent::holdActivated);
    EXPECT_TRUE(s.isRecording());
    EXPECT_FALSE(s.permissionRequests().hasScreenRecordingPermission());
    EXPECT_TRUE(f.alerts.isEmpty());
    f.settleStart();
}

// ----- The parked microphone prompt

TEST(SessionControl, FirstMicrophoneUseParksTheStart)
{
    struct Row {
        Mode mode;
        bool granted;
    };
    for (const Row row : {Row{Mode::hold, true}, Row{Mode::toggle, true}, Row{Mode::hold, false}}) {
        SCOPED_TRACE(RecordingTriggerModes::rawValue(row.mode).toStdString() + (row.granted ? " granted" : " refused"));
        SessionFixture f;
        f.permissions.microphone = Mic::notDetermined;
        AppState& s = f.make();
        s.shortcutMonitoring().startHotkeyMonitoring();
        ASSERT_TRUE(s.shortcutMonitoring().hotkeyManager().isRunning());
        f.press(row.mode == Mode::hold ? ShortcutEvent::holdActivated : ShortcutEvent::toggleActivated);
        EXPECT_FALSE(s.isRecording());
        EXPECT_TRUE(s.shortcutMonitoring().isAwaitingMicrophonePermission());
        EXPECT_FALSE(s.shortcutMonitoring().hotkeyManager().isRunning());
        EXPECT_EQ(s.pendingMicrophonePermissionTriggerMode(), row.mode);
        EXPECT_FALSE(s.activeRecordingTriggerMode().has_value());
        EXPECT_EQ(s.statusText(), "Ready");
        EXPECT_EQ(f.permissions.pendingMicrophoneRequests(), 1);

        f.permissions.answerMicrophoneRequest(row.granted);
        EXPECT_TRUE(s.shortcutMonitoring().isAwaitingMicrophonePermission()) << "the answer is handled on a later turn";
        QCoreApplication::processEvents();
        EXPECT_FALSE(s.shortcutMonitoring().isAwaitingMicrophonePermission());
        EXPECT_TRUE(s.shortcutMonitoring().hotkeyManager().isRunning());
        EXPECT_FALSE(s.pendingMicrophonePermissionTriggerMode().has_value());
        if (!row.granted) {
            EXPECT_EQ(s.statusText(), "No Микрофон");
            ASSERT_EQ(f.alerts.size(), 1);
            EXPECT_EQ(f.alerts[0].first, Alert::microphone);
            continue;
        }
        if (row.mode == Mode::toggle) {
            EXPECT_TRUE(s.isRecording());
            EXPECT_EQ(s.activeRecordingTriggerMode(), Mode::toggle);
            EXPECT_EQ(s.shortcutSessionController().activeMode(), Mode::toggle);
            f.settleStart();
        } else {
            EXPECT_FALSE(s.isRecording());
            EXPECT_EQ(s.statusText(), "Микрофон access granted. Press and hold again to record.");
            f.scheduler.advance(2000);
            EXPECT_EQ(s.statusText(), "Ready");
        }
        EXPECT_TRUE(f.alerts.isEmpty());
    }
}

TEST(SessionControl, UndeterminedMicrophoneWithoutActiveModeDoesNothing)
{
    SessionFixture f;
    f.permissions.microphone = Mic::notDetermined;
    AppState& s = f.make();
    EXPECT_FALSE(s.ensureMicrophoneAccess());
    EXPECT_EQ(f.permissions.microphoneRequests, 0);
    EXPECT_FALSE(s.shortcutMonitoring().isAwaitingMicrophonePermission());
}

TEST(SessionControl, PromptAnsweredAfterTheStateIsGoneDoesNothing)
{
    struct Row {
        bool stateGone;
        bool granted;
    };
    for (const Row row : {Row{false, true}, Row{false, false}, Row{true, true}, Row{true, false}}) {
        SCOPED_TRACE(std::string(row.stateGone ? "state gone, " : "state kept, ") +
                     (row.granted ? "granted" : "refused"));
        SessionFixture f;
        f.permissions.microphone = Mic::notDetermined;
        AppState& s = f.make();
        s.shortcutMonitoring().startHotkeyMonitoring();
        f.press(ShortcutEvent::toggleActivated);
        ASSERT_EQ(f.permissions.pendingMicrophoneRequests(), 1);
        ASSERT_EQ(f.keyEvents.subscriberCount(), 0) << "monitoring pauses while the prompt is open";
        if (row.stateGone)
            f.state.reset();
        f.permissions.answerMicrophoneRequest(row.granted);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (row.stateGone) {
            EXPECT_EQ(f.keyEvents.subscriberCount(), 0) << "no monitoring came back";
            EXPECT_TRUE(f.alerts.isEmpty());
            EXPECT_EQ(f.recorderStarts, 0);
            EXPECT_TRUE(f.sounds.played.isEmpty());
            continue;
        }
        // The same answer with the state alive does all of it.
        EXPECT_EQ(f.keyEvents.subscriberCount(), 1);
        EXPECT_EQ(f.alerts.size(), row.granted ? 0 : 1);
        if (row.granted) {
            EXPECT_TRUE(s.isRecording());
            f.settleStart();
            EXPECT_EQ(f.recorderStarts, 1);
        }
    }
}

// ----- The hand-off to the pipeline

TEST(SessionControl, StopWithoutARecordingFileEndsTheRunAsAnError)
{
    SessionFixture f;
    AppState& s = f.make();
    AppStateTestAccess::setRecordingFinishedHook(s, {});
    f.press(ShortcutEvent::holdActivated);
    f.settleStart();
    f.press(ShortcutEvent::holdDeactivated);
    // No capture was built, so the recorder hands back no file.
    ASSERT_TRUE(waitFor([&] { return !s.isTranscribing(); }));
    EXPECT_EQ(s.statusText(), "Error");
    EXPECT_EQ(s.errorMessage(), "Аудио не записано");
    EXPECT_TRUE(s.lastTranscript().isEmpty());
    EXPECT_TRUE(s.pipelineHistory().isEmpty());
    EXPECT_FALSE(overlay(s).isVisible());
    EXPECT_FALSE(s.automaticTerminationDisabled());
    f.scheduler.advance(5000);
    EXPECT_EQ(s.statusText(), "Error");
}

// ----- Timed overlay states

TEST(SessionControl, FailureDismissalDoesNotHideANewerRecording)
{
    SessionFixture f;
    AppState& s = f.make();
    s.timedOverlays().scheduleOverlayDismissAfterFailureIndicator(2.5);
    EXPECT_EQ(overlay(s).phase(), Phase::feedback);
    f.scheduler.advance(1000);
    f.press(ShortcutEvent::holdActivated);
    f.settleStart();
    Access::recordingReady(s);
    f.scheduler.advance(2000);
    EXPECT_EQ(overlay(s).phase(), Phase::recording);

    s.timedOverlays().scheduleOverlayDismissAfterFailureIndicator(2.5);
    f.scheduler.advance(2500);
    EXPECT_FALSE(overlay(s).isVisible());
    EXPECT_FALSE(Access::dismissToken(s).has_value());
}

TEST(SessionControl, ForcedUpdatePillStopsTheDebugOverlay)
{
    SessionFixture f;
    AppState& s = f.make();
    EXPECT_FALSE(s.timedOverlays().showPostTranscriptionUpdateReminderIfNeeded());
    s.timedOverlays().toggleDebugOverlay();
    EXPECT_TRUE(s.timedOverlays().isDebugOverlayActive());
    EXPECT_EQ(overlay(s).phase(), Phase::recording);
    float level = -1;
    QObject::connect(&s.overlayManager(), &RecordingOverlayManager::audioLevelChanged, &s.overlayManager(),
                     [&level](float l) { level = l; });
    ASSERT_TRUE(waitFor([&] { return level >= 0; }, 1000));
    EXPECT_LE(level, 1.0f);

    s.timedOverlays().setDebugShowsUpdateReminderAfterDictation(true);
    EXPECT_TRUE(s.timedOverlays().showPostTranscriptionUpdateReminderIfNeeded());
    EXPECT_FALSE(s.timedOverlays().isDebugOverlayActive());
    EXPECT_EQ(overlay(s).phase(), Phase::updateAvailable);
    EXPECT_EQ(overlay(s).updateVersion(), "9.9.9");
    f.scheduler.advance(6999);
    EXPECT_TRUE(overlay(s).isVisible());
    f.scheduler.advance(1);
    EXPECT_FALSE(overlay(s).isVisible());
}

// ----- The flag file

TEST(SessionControl, FlagFileFollowsTheRecording)
{
    SessionFixture f;
    f.make();
    const QString path = RecordingStateFlag::path();
    const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    f.press(ShortcutEvent::holdActivated);
    RecordingStateFlag::waitForPendingWrites();
    QFile flag(path);
    ASSERT_TRUE(flag.open(QIODevice::ReadOnly)) << qPrintable(path);
    const QByteArray content = flag.readAll();
    flag.close();
    EXPECT_TRUE(content.contains('.'));
    EXPECT_FALSE(content.contains('\n'));
    bool ok = false;
    const double started = content.toDouble(&ok);
    ASSERT_TRUE(ok) << content.constData();
    EXPECT_GE(started, before - 1);
    EXPECT_LE(started, before + 5);
    f.settleStart();
    f.press(ShortcutEvent::holdDeactivated);
    RecordingStateFlag::waitForPendingWrites();
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
