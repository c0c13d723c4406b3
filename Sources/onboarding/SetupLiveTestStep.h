#pragma once

#include "onboarding/SetupLiveTestMotion.h"

#include <QWidget>

#include <array>
#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QStackedWidget;
class QVariantAnimation;
class SetupView;
class WaveformView;

// The live dictation test as the user sees it: the microphone picker, then one of four
// faces of the test (waiting for the shortcut, listening with the level meter,
// recognising with walking dots, the outcome with the text or the failure and how to try
// again). Coming on screen starts the view's live test; leaving stops it. It draws from
// the view's state on every redraw of the view. A change of phase cross-fades the whole
// face (the outgoing one fades out while the incoming one fades in), and the recognised
// text rises in from the bottom edge as it fades in; both follow the motion the live test
// gives the change, and nothing is animated while the step is at rest or off screen.
// Main thread only.
class SetupLiveTestStep final : public QWidget {
    Q_OBJECT
public:
    // The waiting microphone's scale `seconds` into its two-second breath: 1 → 1.15 over the
    // first second and back over the next, each half eased in and out on its own.
    static qreal idlePulseScale(qreal seconds);
    SetupLiveTestStep(SetupView& view, QWidget* parent = nullptr);
    ~SetupLiveTestStep() override;

    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class SetupLiveTestStepTestAccess;

    QWidget* buildIdle();
    QWidget* buildRecording();
    QWidget* buildTranscribing();
    QWidget* buildDone();
    void refreshMicrophones();
    void showPhase(int phase, const SetupLiveTestMotion& motion);
    qreal pageOpacity(int phase) const;
    void applyPhaseFade();
    void settlePhases();
    void showTranscriptBox(bool shown, const SetupLiveTestMotion& motion);
    void applyTranscriptMoveIn();
    void settleTranscriptBox();
    // The recognised text's opacity and how far below its place it is drawn, while it comes in.
    std::optional<std::pair<qreal, qreal>> transcriptEntrance() const;

    SetupView& m_view;
    QComboBox* m_microphonePicker = nullptr;
    QStackedWidget* m_phases = nullptr;
    class SetupPulsingSymbol* m_idleSymbol = nullptr;
    QLabel* m_prompt = nullptr;
    WaveformView* m_waveform = nullptr;
    QLabel* m_doneTitle = nullptr;
    QLabel* m_doneDetail = nullptr;
    QLabel* m_transcript = nullptr;
    QLabel* m_retryPrompt = nullptr;
    bool m_updatingPicker = false;

    // The cross-fade: each face's opacity runs from where it was to 1 (the phase shown) or 0.
    QVariantAnimation* m_phaseFade = nullptr;
    SetupLiveTestMotion m_phaseMotion = SetupLiveTestMotion::immediate();
    std::array<qreal, 4> m_fadeFrom{};
    std::array<qreal, 4> m_fadeTo{};
    int m_shownPhase = -1;
    quint64 m_seenPhaseChange = 0;
    // The recognised text's entrance.
    QVariantAnimation* m_transcriptMoveIn = nullptr;
    SetupLiveTestMotion m_transcriptMotion = SetupLiveTestMotion::immediate();
    bool m_transcriptShown = false;
};
