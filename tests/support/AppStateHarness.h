#pragma once

#include "app/AppState.h"
#include "app/RecordingStateFlag.h"
#include "processing/TranscriptCommands.h"
#include "support/AppStateFixture.h"

#include <memory>

// Reaches AppState's private members from tests.
class AppStateTestAccess {
public:
    static const QRegularExpression& trailingPressEnterCommandPattern()
    {
        return TranscriptCommands::trailingPressEnterCommandPattern();
    }
    static void installAudioDeviceObservers(AppState& state) { state.installAudioDeviceObservers(); }
    static bool needsMicrophoneRefreshAfterRecording(const AppState& state)
    {
        return state.m_needsMicrophoneRefreshAfterRecording;
    }
    static std::optional<QUuid>& pendingOverlayDismissToken(AppState& state)
    {
        return state.m_timedOverlays.m_pendingOverlayDismissToken;
    }
    // Takes each finished recording in place of the transcription pipeline (and owns its
    // file); an empty function gives the runs back to the pipeline.
    static void setRecordingFinishedHook(AppState& state, std::function<void(const AppState::RecordingHandOff&)> hook)
    {
        state.m_onRecordingFinished = std::move(hook);
    }
};

// An AppState over the fixture's fakes, with its files in a private temporary home. Set up
// the fakes (or pass stored user defaults) before make().
struct AppStateHarness : AppStateFixture {
    std::unique_ptr<AppState> state;

    explicit AppStateHarness(QVariantMap storedDefaults = {}) { defaults = FakeDefaults(std::move(storedDefaults)); }
    ~AppStateHarness()
    {
        state.reset();
        // The flag file work reads the data folder from the environment: let it finish
        // while the temporary home is still in place.
        RecordingStateFlag::waitForPendingWrites();
    }

    AppState& make()
    {
        state = makeState();
        return *state;
    }

    // A fresh state over what the stores now hold, as the next start of the app would see it.
    AppState& restart()
    {
        state.reset();
        defaults = FakeDefaults(defaults.storage->stored);
        return make();
    }

    QVariantMap stored() const { return defaults.storage->stored; }
};
