#pragma once

// The session's tests share the state over fakes, with the recorder's start, the
// permission alerts and the hand-off to the pipeline seen by the test, and access to the
// session's private steps.
#include "audio/AudioRecorder.h"
#include "overlay/RecordingOverlayManager.h"
#include "support/AppStateFixture.h"
#include "support/AppStateHarness.h"
#include "support/EventLoopWait.h"
#include "support/FakeSystemAudioStatus.h"

#include "app/RecordingStateFlag.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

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

    // The sound server's record streams, for a test that records for real.
    AudioCapture* audioCapture = nullptr;

    AppState& make()
    {
        Platform p = platform();
        p.audioStatus = &audioStatus;
        p.audioCapture = audioCapture;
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
