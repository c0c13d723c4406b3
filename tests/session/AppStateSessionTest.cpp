// The session's control: each state against each event, escape, a start stopped before
// its capture was built, the beginning and failing of a recording.
#include "SessionFixture.h"
#include "processing/AudioStorage.h"
#include "support/OverlayFlush.h"
#include "support/TestAudioCapture.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// ----- State x event

TEST(SessionControl, HoldPressAndReleaseWithoutDelay)
{
    SessionFixture f;
    AppState& s = f.make();
    // With no start delay the session begins inside the press itself: the state counts as
    // recording at once, while the recorder is still starting in the background. The pending
    // fields belong to delayed starts and stay empty.
    f.press(ShortcutEvent::holdActivated);
    EXPECT_TRUE(s.isRecording());
    EXPECT_EQ(s.statusText(), "Starting...");
    EXPECT_EQ(s.activeRecordingTriggerMode(), Mode::hold);
    EXPECT_FALSE(s.pendingShortcutStartMode().has_value());
    EXPECT_FALSE(s.pendingSelectionSnapshot().has_value());
    EXPECT_TRUE(s.automaticTerminationDisabled());
    f.settleStart();
    EXPECT_EQ(f.recorderStarts, 1);

    // Stands in for the first audio, as the fixture has no capture here. Only now do the status
    // and the overlay say recording and the start sound play, so the user is not told to speak too
    // early.
    Access::recordingReady(s);
    EXPECT_EQ(s.statusText(), "Recording...");
    EXPECT_EQ(overlay(s).phase(), Phase::recording);
    EXPECT_EQ(f.soundNames(), QStringList{"Tink"});

    // The stop takes effect at once for the user: sound, status and overlay change in this call,
    // before the recorder has closed anything. The hand-off follows later through the event loop.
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
    // The hand-off carries the id of its run, by which a late result can be told from that of a
    // run which is no longer current.
    EXPECT_TRUE(s.isCurrentRun(f.handOffs[0].runID));
    // The pipeline owns the end of the run.
    EXPECT_TRUE(s.isTranscribing());
}

TEST(SessionControl, StopAnswerWithoutRecordingOnlyResets)
{
    SessionFixture f;
    AppState& s = f.make();
    // Seconds, while the scheduler counts milliseconds: 0.3 makes the start due at 300.
    s.setShortcutStartDelay(0.3);
    f.press(ShortcutEvent::holdActivated);
    EXPECT_EQ(s.pendingShortcutStartMode(), Mode::hold);
    EXPECT_FALSE(s.isRecording());
    f.scheduler.advance(100);
    // Released 100 ms into a delay of 300, so there is a pending start to drop but no recording to
    // stop. It must therefore not go on to transcribing.
    f.press(ShortcutEvent::holdDeactivated);
    // Runs whatever is still scheduled. A delayed start that had survived the release would fire
    // here and show in the checks below.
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
    // Has to be set before the press, because the snapshot is taken at the press and not when the
    // delay ends, by which time the selection may have changed.
    f.selection.selectedText = QStringLiteral("picked at the press");
    f.press(ShortcutEvent::holdActivated);
    ASSERT_TRUE(s.pendingSelectionSnapshot().has_value());
    EXPECT_EQ(s.pendingSelectionSnapshot()->selectedText, "picked at the press");
    // Tests the edge of the delay: nothing at 299 ms, recording at 300.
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
    // The second event does not open another session; it changes the mode of the start that is
    // already waiting, which then begins as a toggle.
    f.press(ShortcutEvent::toggleActivated);
    EXPECT_EQ(s.pendingShortcutStartMode(), Mode::toggle);
    f.scheduler.advance(300);
    ASSERT_TRUE(s.isRecording());
    EXPECT_EQ(s.activeRecordingTriggerMode(), Mode::toggle);
    f.settleStart();
    // Letting go of the hold key no longer stops it.
    f.press(ShortcutEvent::holdDeactivated);
    // Both releases are sent, since after the latch neither key coming up may end the recording.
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
    // The latch changes the mode of a running recording in place. The overlay has to follow,
    // because its stop button works for a toggle but not for a hold.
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
    // Gives the queued button handler its turn. Without this the recording would still be running
    // simply because nothing had been handled yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.isRecording());
}

TEST(SessionControl, MenuStartAndStopIsATranscribedToggleSession)
{
    SessionFixture f;
    AppState& s = f.make();
    // The menu uses one call for both directions. It also puts the shortcut controller into toggle
    // mode, so that the controller and the state agree on what runs.
    s.toggleRecording();
    EXPECT_TRUE(s.isRecording());
    EXPECT_EQ(s.activeRecordingTriggerMode(), Mode::toggle);
    EXPECT_EQ(s.shortcutSessionController().activeMode(), Mode::toggle);
    f.settleStart();
    s.toggleRecording();
    EXPECT_TRUE(s.isTranscribing());
    // Waits until the run has left the recorder, so the refusal below is due to the transcription
    // alone and not to a recorder that is still stopping.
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
    // The modifier is known from the monitored key events, so monitoring has to run before Shift
    // goes down.
    s.shortcutMonitoring().startHotkeyMonitoring();
    f.selection.selectedText = QStringLiteral("some text");
    f.keyEvents.press(VirtualKey::leftShift); // left Shift
    s.toggleRecording();
    EXPECT_TRUE(s.isRecording());
    // A menu click brings no shortcut event with it, so the manual command can only come from
    // Shift being held while toggleRecording() ran.
    EXPECT_TRUE(s.currentSessionIntent().isManualCommand());
    f.keyEvents.release(VirtualKey::leftShift);
    f.settleStart();
}

// ----- Escape

TEST(SessionControl, EscapeMatrix)
{
    // The situations in which Escape can arrive. The pending and the recording ones send the same
    // events and differ only in whether a start delay is set.
    enum class Setup { idle, pendingHold, pendingToggle, recordingHold, recordingToggle, transcribing };
    struct Row {
        Setup setup;
        bool consumed;
        bool stillRecording;
        QString status;
    };
    // Escape ends a toggle, waiting or running, and a transcription. A hold is left alone, as
    // letting go of the key ends it; the event is then not consumed. The held recording still
    // reads Starting because no row reports any audio.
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
        // Turns on the muting of the output, so that the later check for an undone mute has
        // something to undo.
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
            // The toggle key is let go again before Escape, so the session no longer depends on
            // any key.
            f.press(ShortcutEvent::toggleDeactivated);
            break;
        case Setup::transcribing:
            f.press(ShortcutEvent::holdActivated);
            f.settleStart();
            f.press(ShortcutEvent::holdDeactivated);
            // Ties the run to the file created below. Cancelling the run has to delete that file
            // and forget the name.
            s.setTranscribingAudioFileName(QStringLiteral("run.wav"));
            break;
        }
        const bool recordingBefore = s.isRecording();
        if (recordingBefore)
            f.settleStart();
        // Counted relative to this point, because the setup may already have played sounds of its
        // own.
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
            // The notice lasts 2000 ms: still there at 1999, back to Ready one millisecond later.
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
            // Empties the scheduler completely, so that a delayed start which was only hidden and
            // not cancelled would still come to light.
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
    // Brings the clock to 2500 ms after the cancellation, past the reset due at 2000. The reset
    // must leave a text alone that is no longer its own.
    f.scheduler.advance(1500);
    EXPECT_EQ(s.statusText(), "Something newer");
}

// Every recorder operation before this one has delivered its answer to the main thread:
// the recorder runs them in order on its session thread and answers in that order.
void waitForRecorderAnswers(AudioRecorder& recorder)
{
    bool answered = false;
    // An extra stop used as a marker. Its result is of no interest, only that its answer comes
    // after those of all earlier operations.
    recorder.stopRecording([&](const std::optional<QString>&) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
}

TEST(SessionControl, ACancelledRunDropsTheLateRecording)
{
    // The uncancelled pass shows that the same steps do lead to a hand-off, so its absence in the
    // other pass is the work of the cancellation.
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
        // Without this wait an empty list of hand-offs would prove nothing, since the recorder's
        // answer might still be on its way.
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
    // Has to be in place before make(), which builds the state together with its recorder.
    f.audioCapture = &testAudioCapture();
    AppState& s = f.make();
    // Both flags are atomic because the test thread and the background start share them: release
    // goes from the test to the starter, captured comes back.
    std::atomic<bool> release{false};
    std::atomic<bool> captured{false};
    AudioRecorder& recorder = s.audioRecorder();
    // Replaces the fixture's own starter and therefore keeps the start count itself. It goes
    // through the real recorder, so a live capture really exists afterwards.
    f.seams.recorderStarter = [&](const QString&) {
        // Holds the background start back until the test lets it go, which makes the order
        // certain: the stop is handled first, the capture comes up second.
        while (!release)
            QThread::msleep(1);
        const auto failure = recorder.startRecording(TestEnvironment::testMicrophoneSource());
        // An empty result means success, but only a capture that is really running counts here.
        captured = !failure && recorder.isCapturing();
        ++f.recorderStarts;
        return failure;
    };
    f.press(ShortcutEvent::holdActivated);
    f.press(ShortcutEvent::holdDeactivated);
    ASSERT_TRUE(s.isTranscribing());
    release = true;
    f.settleStart();
    // Guards the meaning of the last check: if no capture had come up, one that is not running
    // would say nothing about it having been taken down.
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
    // Waits like a slow device and then fails, so that the failure arrives after Escape has
    // already ended the session.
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
    // The late failure belongs to a session that is over, so it may neither turn the notice into
    // an error nor leave a message. The clock has not moved, hence Cancelled and not yet Ready.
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
        // Armed by a start that succeeded but has brought no audio yet; the first audio disarms
        // it.
        EXPECT_TRUE(Access::initializationTimerArmed(s));
        if (slow) {
            // After 200 ms without audio the overlay admits the wait. The quick pass lets audio
            // arrive at 150 ms instead and goes to the recording phase directly.
            f.scheduler.advance(200);
            EXPECT_EQ(overlay(s).phase(), Phase::initializing);
        } else {
            f.scheduler.advance(150);
        }
        Access::recordingReady(s);
        EXPECT_FALSE(Access::initializationTimerArmed(s));
        EXPECT_EQ(overlay(s).phase(), Phase::recording);
        // Runs all that is left on the scheduler: a timer that was still armed would put the
        // overlay back to initializing over a running recording.
        f.scheduler.runAll();
        EXPECT_EQ(overlay(s).phase(), Phase::recording) << "a cancelled timer never fires";
        EXPECT_EQ(f.soundNames(), QStringList{"Tink"});
    }
}

TEST(SessionControl, RecorderStartFailureTakesEverythingDown)
{
    SessionFixture f;
    // The failure which the fixture's starter reports, set before the state is made.
    f.startFailure = AudioRecorderError::missingInputDevice();
    AppState& s = f.make();
    s.setDictationAudioInterruptionEnabled(true);
    f.press(ShortcutEvent::holdActivated);
    // The output is muted at the press already, before the recorder has answered. A failing start
    // therefore has a mute to undo.
    EXPECT_TRUE(f.audioStatus.muted);
    f.settleStart();
    EXPECT_FALSE(s.isRecording());
    EXPECT_EQ(s.statusText(), "Error");
    EXPECT_EQ(s.errorMessage(), "Failed to start recording: No audio input device available.");
    EXPECT_FALSE(f.audioStatus.muted);
    EXPECT_FALSE(overlay(s).isVisible());
    EXPECT_FALSE(s.automaticTerminationDisabled());
    EXPECT_FALSE(s.activeRecordingTriggerMode().has_value());
    // The controller has to be cleared along with the state, otherwise it would take the next
    // press as part of a session that no longer exists.
    EXPECT_FALSE(s.shortcutSessionController().activeMode().has_value());
    // The start sound waits for the first audio, which never came, and the failure itself is
    // silent.
    EXPECT_TRUE(f.sounds.played.isEmpty());
    // The flag file is handled in the background, so its absence only counts once the pending
    // writes are done.
    RecordingStateFlag::waitForPendingWrites();
    EXPECT_FALSE(QFileInfo::exists(RecordingStateFlag::path()));
}

TEST(SessionControl, FailureWhileRecording)
{
    SessionFixture f;
    AppState& s = f.make();
    f.press(ShortcutEvent::toggleActivated);
    f.settleStart();
    // Moves the session past its start, so the failure hits a recording that is already shown as
    // running and not one still starting.
    Access::recordingReady(s);
    Access::recordingFailed(s, AudioRecorderError::noAudioBuffersReceived());
    EXPECT_FALSE(s.isRecording());
    EXPECT_EQ(s.statusText(), "Error");
    // The message keeps the same opening words even though the recording had already begun.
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
        // The field is an optional bool, and both values count as filled: false means the output
        // was audible before, while empty means this dictation muted nothing.
        EXPECT_EQ(s.activeAudioInterruptionPreviouslyMuted(), mutedBefore);
        f.settleStart();
        f.press(ShortcutEvent::holdDeactivated);
        // The stop brings back the earlier state rather than simply unmuting: an output that was
        // muted before the dictation stays muted.
        EXPECT_EQ(f.audioStatus.muted, mutedBefore);
    }
    // A refused mute leaves nothing to restore.
    SessionFixture f;
    // The system refuses to change the mute, so the request is made but has no effect.
    f.audioStatus.muteSettable = false;
    AppState& s = f.make();
    s.setDictationAudioInterruptionEnabled(true);
    f.press(ShortcutEvent::holdActivated);
    EXPECT_FALSE(s.activeAudioInterruptionPreviouslyMuted().has_value());
    f.settleStart();
    f.press(ShortcutEvent::holdDeactivated);
    // Exactly one request, the refused one. A second entry of false would mean that the stop tried
    // to undo a mute that never took place.
    EXPECT_EQ(f.audioStatus.muteRequests, QList<bool>{true});
}

} // namespace
