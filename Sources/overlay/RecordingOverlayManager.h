#pragma once

#include "overlay/OverlayPhase.h"
#include "overlay/RecordingOverlayState.h"
#include "shortcuts/RecordingTriggerMode.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class OverlayDesktop;
class OverlayPanel;
class QScreen;
class QVariantAnimation;
class UserDefaults;

// The floating recording overlay: it turns the session's and the pipeline's calls into
// changes of the one `RecordingOverlayState`, and creates, places, slides in, refreshes
// and fades out the panel that shows it.
//
// Every public operation may be called from any thread and returns at once: its effect
// is queued to the main thread, also when called there, and the queued effects run in
// the order of the calls. The manager keeps no timers of its own; the timed dismissals
// belong to the caller.
class RecordingOverlayManager : public QObject {
    Q_OBJECT
public:
    using Phase = OverlayPhase;

    // `defaults` holds the compact-look preference and must outlive the manager. The
    // desktop, when given (it must outlive the manager too), says whether a compositor
    // runs, asked each time a panel is made: with one the panel is translucent and its
    // rounded corners blend; without one the card is drawn opaque under a mask. It also
    // names the active window, whose screen the overlay goes to. Without a desktop the
    // panel is masked and goes to the pointer's screen.
    explicit RecordingOverlayManager(UserDefaults& defaults, OverlayDesktop* desktop = nullptr,
                                     QObject* parent = nullptr);
    ~RecordingOverlayManager() override;

    // Run by the overlay's stop button and by a click on its update pill; read at the
    // moment of the click, so a new one takes effect on a panel already shown.
    std::function<void()> onStopButtonPressed;
    std::function<void()> onUpdateOverlayPressed;

    // The mode of the running recording (a toggle recording makes the stop button
    // clickable); the animation flag changes nothing.
    void setRecordingTriggerMode(RecordingTriggerMode mode, bool animated);
    // Mode, edit-command flag, the initialising phase and level 0; slides the panel in.
    void showInitializing(RecordingTriggerMode mode = RecordingTriggerMode::hold, bool isCommandMode = false);
    // The same with the recording phase (the live waveform).
    void showRecording(RecordingTriggerMode mode = RecordingTriggerMode::hold, bool isCommandMode = false);
    // Mode, flag and the recording phase, for a panel already shown; shows nothing.
    void transitionToRecording(RecordingTriggerMode mode = RecordingTriggerMode::hold, bool isCommandMode = false);
    // The waveform's level, normally 0...1, stored as given.
    void updateAudioLevel(float level);
    // These two show the panel at once, without the slide.
    void showTranscribing();
    void showFailureIndicator();
    // The update pill for that version, sliding in.
    void showUpdateAvailable(const QString& version);
    // Clears the edit-command flag and the version and fades the panel out; the phase
    // and the other fields keep their values.
    void dismiss();

    const RecordingOverlayState& state() const { return m_state; }
    Phase phase() const { return m_state.phase(); }
    RecordingTriggerMode triggerMode() const { return m_state.recordingTriggerMode(); }
    float audioLevel() const { return m_state.audioLevel(); }
    bool isEditMode() const { return m_state.isCommandMode(); }
    QString updateVersion() const { return m_state.updateVersion(); }
    // A panel is on screen and not fading out.
    bool isVisible() const;

    // What the panel's buttons do, also for tests: run the callback when it is set.
    void pressStopButton();
    void pressUpdatePill();

Q_SIGNALS:
    // Any field but the level changed.
    void stateChanged();
    void audioLevelChanged(float level);

private:
    friend class RecordingOverlayManagerTestAccess;

    void onMain(std::function<void()> work);
    bool computeCompact();
    void show(bool animated);
    // The screen with the active window, else the pointer's, else the primary one.
    QScreen* targetScreen() const;
    void refreshMouseEvents();
    void fadeOut();
    class GlassOverlayView* makeView();

    UserDefaults& m_defaults;
    OverlayDesktop* m_desktop = nullptr;
    RecordingOverlayState m_state;
    QPointer<OverlayPanel> m_panel;
    QPointer<QVariantAnimation> m_slide;
    QPointer<QVariantAnimation> m_fade;
    // Counts shows: a fade finishes only the panel no show has brought back since.
    quint64 m_showGeneration = 0;
    bool m_fading = false;
};
