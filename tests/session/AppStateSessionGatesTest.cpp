// The session's gates (permissions, the accessibility flag, screen recording), the parked
// microphone prompt, the hand-off to the pipeline, the timed overlay states and the flag
// file that follows the recording.
#include "SessionFixture.h"
#include "support/OverlayFlush.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// ----- Gates

TEST(SessionControl, FailingGates)
{
    // One refused start per row: setup breaks a single precondition, and the remaining fields say
    // what the user must then see and hear. Setup receives the fixture after make(), so it can
    // change both the permissions and the settings of the state.
    struct Row {
        const char* name;
        std::function<void(SessionFixture&)> setup;
        QString error;
        QString status;
        QStringList sounds;
        Alert alert;
    };
    // Shared by two checks of the screen recording row, the state's error message and the text
    // passed with the alert, so both have to carry the same words.
    const QString screenError = QStringLiteral("Screen recording permission not granted. The X server gives no "
                                               "window images: log in to an X11 session (not Wayland).");
    // The desktop decides where its sound settings are.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    // Set before any fixture exists, because the microphone rows expect the settings path of this
    // desktop. Without it their texts would depend on the machine that runs the test.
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
             // Missing screen capture alone refuses nothing: plain dictation starts without it.
             // Command mode and a selected text turn the press into an edit command, and that is
             // what needs the screenshot.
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
    // Every row gets its own fixture, so alerts, sounds and recorder starts count from zero and
    // one refusal cannot leak into the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SessionFixture f;
        AppState& s = f.make();
        // The permission and the stored flag both start out granted, so a row fails only by what
        // its own setup takes away.
        f.permissions.accessibility = true;
        s.permissionRequests().setHasAccessibility(true);
        row.setup(f);
        // Copies the row's permission into the stored flag, since that flag is what the gate
        // reads. Without this line the accessibility row would still hold true from two lines
        // above and would pass the gate.
        s.permissionRequests().setHasAccessibility(f.permissions.accessibility);
        f.press(ShortcutEvent::toggleActivated);
        EXPECT_FALSE(s.isRecording());
        EXPECT_EQ(s.errorMessage(), row.error);
        EXPECT_EQ(s.statusText(), row.status);
        EXPECT_EQ(f.soundNames(), row.sounds);
        ASSERT_EQ(f.alerts.size(), 1);
        EXPECT_EQ(f.alerts[0].first, row.alert);
        // The text that comes with the alert is compared for the screenshot alert only; for the
        // other kinds the kind itself is enough.
        if (row.alert == Alert::screenshot) {
            EXPECT_EQ(f.alerts[0].second, screenError);
        }
        // A refused start has to leave no session behind: the mode, the intent and the shortcut
        // controller are all back to empty, although the controller had already taken the press as
        // a toggle.
        EXPECT_FALSE(s.activeRecordingTriggerMode().has_value());
        EXPECT_FALSE(s.currentSessionIntent().isCommandMode());
        EXPECT_FALSE(s.shortcutSessionController().activeMode().has_value());
        // The gates come before the recorder, so a refusal must not reach it even once.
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
    // False while the state is built and true by the time of the press. The refusal below
    // therefore shows that the gate goes by the stored flag and does not ask the system again.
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
    // Withdrawn only after the state is built, so the false flag checked below has to come from a
    // fresh look at the permission during the press.
    f.permissions.screenCapture = false;
    f.press(ShortcutEvent::holdActivated);
    EXPECT_TRUE(s.isRecording());
    EXPECT_FALSE(s.permissionRequests().hasScreenRecordingPermission());
    EXPECT_TRUE(f.alerts.isEmpty());
    // Lets the recorder start that runs in the background finish before the fixture and the state
    // are torn down.
    f.settleStart();
}

// ----- The parked microphone prompt

TEST(SessionControl, FirstMicrophoneUseParksTheStart)
{
    // The mode decides what a granted prompt leads to, and granted is the answer given. A refused
    // toggle is not listed here but is covered by the kept-state rows of
    // PromptAnsweredAfterTheStateIsGoneDoesNothing.
    struct Row {
        Mode mode;
        bool granted;
    };
    for (const Row row : {Row{Mode::hold, true}, Row{Mode::toggle, true}, Row{Mode::hold, false}}) {
        SCOPED_TRACE(RecordingTriggerModes::rawValue(row.mode).toStdString() + (row.granted ? " granted" : " refused"));
        SessionFixture f;
        f.permissions.microphone = Mic::notDetermined;
        AppState& s = f.make();
        // Monitoring has to run before the press, otherwise its pause during the prompt and its
        // return after the answer could not be told from never having run.
        s.shortcutMonitoring().startHotkeyMonitoring();
        ASSERT_TRUE(s.shortcutMonitoring().hotkeyManager().isRunning());
        f.press(row.mode == Mode::hold ? ShortcutEvent::holdActivated : ShortcutEvent::toggleActivated);
        EXPECT_FALSE(s.isRecording());
        EXPECT_TRUE(s.shortcutMonitoring().isAwaitingMicrophonePermission());
        EXPECT_FALSE(s.shortcutMonitoring().hotkeyManager().isRunning());
        // The mode is parked in its own field while the active mode stays empty: the press is
        // remembered, but no session counts as begun until the answer is in.
        EXPECT_EQ(s.pendingMicrophonePermissionTriggerMode(), row.mode);
        EXPECT_FALSE(s.activeRecordingTriggerMode().has_value());
        EXPECT_EQ(s.statusText(), "Ready");
        EXPECT_EQ(f.permissions.pendingMicrophoneRequests(), 1);

        f.permissions.answerMicrophoneRequest(row.granted);
        EXPECT_TRUE(s.shortcutMonitoring().isAwaitingMicrophonePermission()) << "the answer is handled on a later turn";
        // Delivers the queued answer. Before this turn of the event loop the state still waits;
        // after it the parked mode is cleared and the hotkeys are back, whichever way the user
        // answered.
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
        // A granted toggle goes straight on to record, as no key has to stay down for it. A
        // granted hold does not: it only asks for a new press, so no recording runs without a held
        // key to end it.
        if (row.mode == Mode::toggle) {
            EXPECT_TRUE(s.isRecording());
            EXPECT_EQ(s.activeRecordingTriggerMode(), Mode::toggle);
            EXPECT_EQ(s.shortcutSessionController().activeMode(), Mode::toggle);
            f.settleStart();
        } else {
            EXPECT_FALSE(s.isRecording());
            EXPECT_EQ(s.statusText(), "Микрофон access granted. Press and hold again to record.");
            // The hint is timed and gives way to the normal status within 2000 ms.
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
    // Access is refused without opening a prompt, because there is no active mode that could be
    // parked and resumed after the answer.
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
    // The two rows that keep the state are the counter-check: they show that the same answer has
    // visible effects, so the silence of the other two rows means something.
    for (const Row row : {Row{false, true}, Row{false, false}, Row{true, true}, Row{true, false}}) {
        SCOPED_TRACE(std::string(row.stateGone ? "state gone, " : "state kept, ") +
                     (row.granted ? "granted" : "refused"));
        SessionFixture f;
        f.permissions.microphone = Mic::notDetermined;
        // Refers to the object that f.state owns. Once that is reset the reference is dead, which
        // is why the branch for a gone state looks at the fixture only.
        AppState& s = f.make();
        s.shortcutMonitoring().startHotkeyMonitoring();
        f.press(ShortcutEvent::toggleActivated);
        ASSERT_EQ(f.permissions.pendingMicrophoneRequests(), 1);
        ASSERT_EQ(f.keyEvents.subscriberCount(), 0) << "monitoring pauses while the prompt is open";
        if (row.stateGone)
            f.state.reset();
        f.permissions.answerMicrophoneRequest(row.granted);
        // Two turns of the event loop, so that work which the first turn queues gets its chance to
        // run before the checks for nothing having happened.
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
    // With an empty hook the finished recording goes on into the state's own handling instead of
    // being caught as a hand-off, so the outcome of a missing file becomes visible.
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
    // The error status has no timer: it is still there after 5000 ms, whereas a cancellation falls
    // back to Ready after 2000 ms.
    f.scheduler.advance(5000);
    EXPECT_EQ(s.statusText(), "Error");
}

// ----- Timed overlay states

TEST(SessionControl, FailureDismissalDoesNotHideANewerRecording)
{
    SessionFixture f;
    AppState& s = f.make();
    // Due at 2500 ms. The recording begins at 1000 ms and the clock then runs on to 3000 ms, past
    // the due time, so a dismissal that was still alive would hide the newer overlay.
    s.timedOverlays().scheduleOverlayDismissAfterFailureIndicator(2.5);
    EXPECT_EQ(overlay(s).phase(), Phase::feedback);
    f.scheduler.advance(1000);
    f.press(ShortcutEvent::holdActivated);
    f.settleStart();
    Access::recordingReady(s);
    f.scheduler.advance(2000);
    EXPECT_EQ(overlay(s).phase(), Phase::recording);

    // The counter-check: with nothing new in between, the same call hides the overlay at exactly
    // 2500 ms and gives up its token.
    s.timedOverlays().scheduleOverlayDismissAfterFailureIndicator(2.5);
    f.scheduler.advance(2500);
    EXPECT_FALSE(overlay(s).isVisible());
    EXPECT_FALSE(Access::dismissToken(s).has_value());
}

TEST(SessionControl, ForcedUpdatePillStopsTheDebugOverlay)
{
    SessionFixture f;
    AppState& s = f.make();
    // Without the debug setting there is no reminder to show, and the call says so by returning
    // false.
    EXPECT_FALSE(s.timedOverlays().showPostTranscriptionUpdateReminderIfNeeded());
    s.timedOverlays().toggleDebugOverlay();
    EXPECT_TRUE(s.timedOverlays().isDebugOverlayActive());
    EXPECT_EQ(overlay(s).phase(), Phase::recording);
    // Starts below the range of real levels, so that a first level of 0 still counts as received.
    float level = -1;
    QObject::connect(&s.overlayManager(), &RecordingOverlayManager::audioLevelChanged, &s.overlayManager(),
                     [&level](float l) { level = l; });
    ASSERT_TRUE(waitFor([&] { return level >= 0; }, 1000));
    EXPECT_LE(level, 1.0f);

    s.timedOverlays().setDebugShowsUpdateReminderAfterDictation(true);
    // The forced pill takes the overlay over, so the debug display has to end first; its running
    // levels belong to a recording overlay, not to this phase.
    EXPECT_TRUE(s.timedOverlays().showPostTranscriptionUpdateReminderIfNeeded());
    EXPECT_FALSE(s.timedOverlays().isDebugOverlayActive());
    EXPECT_EQ(overlay(s).phase(), Phase::updateAvailable);
    EXPECT_EQ(overlay(s).updateVersion(), "9.9.9");
    // The pill lasts 7000 ms: still visible at 6999, gone one millisecond later.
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
    // Whole milliseconds turned into seconds with a fraction, the unit in which the flag file
    // holds its start time.
    const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    f.press(ShortcutEvent::holdActivated);
    // The file is written apart from the press, so opening it without this wait could come too
    // early. The same holds for its removal further down.
    RecordingStateFlag::waitForPendingWrites();
    QFile flag(path);
    ASSERT_TRUE(flag.open(QIODevice::ReadOnly)) << qPrintable(path);
    const QByteArray content = flag.readAll();
    flag.close();
    // The content is a single number with a decimal point and no line end; whoever reads the file
    // gets nothing else to strip.
    EXPECT_TRUE(content.contains('.'));
    EXPECT_FALSE(content.contains('\n'));
    bool ok = false;
    const double started = content.toDouble(&ok);
    ASSERT_TRUE(ok) << content.constData();
    // A wide window around the press: one second of slack below and five above for a slow machine.
    // It still rules out a wrong unit, since milliseconds would be about a thousand times too
    // large.
    EXPECT_GE(started, before - 1);
    EXPECT_LE(started, before + 5);
    f.settleStart();
    f.press(ShortcutEvent::holdDeactivated);
    RecordingStateFlag::waitForPendingWrites();
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
