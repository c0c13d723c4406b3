#pragma once

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QStackedWidget;
class SetupView;
class WaveformView;

// The live dictation test as the user sees it: the microphone picker, then one of four
// faces of the test (waiting for the shortcut, listening with the level meter,
// recognising with walking dots, the outcome with the text or the failure and how to try
// again). Coming on screen starts the view's live test; leaving stops it. It draws from
// the view's state on every redraw of the view. Main thread only.
class SetupLiveTestStep final : public QWidget {
    Q_OBJECT
public:
    SetupLiveTestStep(SetupView& view, QWidget* parent = nullptr);
    ~SetupLiveTestStep() override;

    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildIdle();
    QWidget* buildRecording();
    QWidget* buildTranscribing();
    QWidget* buildDone();
    void refreshMicrophones();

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
};

// Three dots of which one is highlighted; the highlight walks on every 0.4 s while shown.
class SetupTranscribingDots final : public QWidget {
    Q_OBJECT
public:
    SetupTranscribingDots(SetupView& view, QWidget* parent = nullptr);
    ~SetupTranscribingDots() override;
    int activeDot() const { return m_activeDot; }
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SetupView& m_view;
    int m_activeDot = 0;
    std::shared_ptr<class SetupRepeatingTimer> m_timer;
};
