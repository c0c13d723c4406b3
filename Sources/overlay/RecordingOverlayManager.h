#pragma once

#include "shortcuts/RecordingTriggerMode.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The floating recording overlay's manager. This build keeps the overlay's state and
// its button callbacks; the panel itself is not drawn yet, so there is nothing on
// screen to fade. Every request is meant for the main thread: called there it takes
// effect at once, from another thread it is queued there.
class RecordingOverlayManager : public QObject {
    Q_OBJECT
public:
    enum class Phase { hidden, initializing, recording, transcribing, failure, updateAvailable };

    explicit RecordingOverlayManager(QObject* parent = nullptr);

    // Run by the overlay's stop button and by a click on its update-available pill.
    std::function<void()> onStopButtonPressed;
    std::function<void()> onUpdateOverlayPressed;

    // The mode the overlay shows: a toggle recording shows the stop button. The
    // animation flag has no effect in this build.
    void setRecordingTriggerMode(RecordingTriggerMode mode, bool animated);
    // Mode, edit-mode marker, the initialising phase and level 0; shows the panel.
    void showInitializing(RecordingTriggerMode mode, bool isCommandMode);
    // The same with the recording phase (waveform).
    void showRecording(RecordingTriggerMode mode = RecordingTriggerMode::hold, bool isCommandMode = false);
    // Mode, marker and recording phase of a panel that is already shown.
    void transitionToRecording(RecordingTriggerMode mode, bool isCommandMode);
    // The waveform's level, 0...1.
    void updateAudioLevel(float level);
    void showTranscribing();
    void showFailureIndicator();
    // The update-available pill for that version.
    void showUpdateAvailable(const QString& version);
    // Clears the edit-mode flag and the update version, then removes the panel.
    void dismiss();

    Phase phase() const { return m_phase; }
    bool isVisible() const { return m_phase != Phase::hidden; }
    RecordingTriggerMode triggerMode() const { return m_triggerMode; }
    float audioLevel() const { return m_audioLevel; }
    bool isEditMode() const { return m_isEditMode; }
    void setEditMode(bool editMode) { m_isEditMode = editMode; }
    std::optional<QString> updateVersion() const { return m_updateVersion; }
    void setUpdateVersion(std::optional<QString> version) { m_updateVersion = std::move(version); }

    // The buttons, for the panel and for tests.
    void pressStopButton();
    void pressUpdatePill();

Q_SIGNALS:
    // Phase, mode, marker or version changed (not the level).
    void stateChanged();
    void audioLevelChanged(float level);

private:
    void onMain(std::function<void()> work);
    void show(Phase phase, RecordingTriggerMode mode, bool isCommandMode);

    Phase m_phase = Phase::hidden;
    RecordingTriggerMode m_triggerMode = RecordingTriggerMode::hold;
    float m_audioLevel = 0;
    bool m_isEditMode = false;
    std::optional<QString> m_updateVersion;
};
