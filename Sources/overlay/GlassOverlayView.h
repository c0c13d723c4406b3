#pragma once

#include "overlay/OverlayPhase.h"
#include "shortcuts/RecordingTriggerMode.h"

#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QTimer;
class RecordingOverlayState;

// The overlay's content: the rounded card with the content of the state's phase
// (initialising, recording with the live waveform, transcribing, the failure indicator,
// the update pill), in the compact pill or the full card look that the state's
// `isCompact` picks. It paints the card inset from its own edges, so it is given the
// panel's size (`panelSize`), and it can be placed in any window as a preview.
//
// The view only reads the state, on the main thread, and repaints when it changes.
// While it is shown and its phase moves, a timer redraws it at 18 frames a second
// (30 with the card's stop button, or while a phase change fades); hidden, or in a phase
// that does not move, it runs no timer at all.
//
// The stop buttons run `onStopButtonPressed` when clicked (they exist only for a toggle
// recording); a click anywhere on the update pill runs `onUpdateOverlayPressed`.
class GlassOverlayView : public QWidget {
    Q_OBJECT
public:
    GlassOverlayView(RecordingOverlayState& state, std::function<void()> onStopButtonPressed,
                     std::function<void()> onUpdateOverlayPressed, QWidget* parent = nullptr);
    ~GlassOverlayView() override;

    // The panel size of a look: 220 × 38 compact, 380 × 92 card.
    static QSize panelSize(bool isCompact);

    // The visible card inside the view's rectangle, its outline, and that outline as a
    // region for a window mask where no compositor can blend the rounded corners.
    QRectF cardRect() const;
    QPainterPath cardPath() const;
    QRegion cardMask() const;
    // Where the update phase draws its round badge.
    QRectF updateBadgeRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class GlassOverlayViewTestAccess;

    // What one content was drawn from: the live state, or the outgoing content of a
    // phase change.
    struct Look {
        OverlayPhase phase = OverlayPhase::recording;
        RecordingTriggerMode mode = RecordingTriggerMode::hold;
        bool isCommandMode = false;
        bool isCompact = true;
        QString updateVersion;
    };
    enum class Target { none, stopButton, updatePill };

    Look currentLook() const;
    double time() const;
    double displayedLevel(double t) const;
    void stateAboutToChange();
    void stateChanged();
    void levelChanged(float level);
    void updateTimer();
    Target targetAt(const QPointF& point) const;
    std::optional<QRectF> stopButtonRect(const Look& look) const;

    void paintCard(QPainter& p, bool isCompact) const;
    void paintContent(QPainter& p, const Look& look, double t) const;
    void paintInitializing(QPainter& p, const Look& look, const QRectF& row, double t) const;
    void paintRecording(QPainter& p, const Look& look, const QRectF& row, double t) const;
    void paintTranscribing(QPainter& p, const Look& look, const QRectF& row, double t) const;
    void paintFeedback(QPainter& p, const Look& look, const QRectF& row) const;
    void paintUpdate(QPainter& p, const Look& look, const QRectF& row) const;
    void paintMicMark(QPainter& p, const Look& look, const QRectF& frame, double t) const;
    void paintStopButton(QPainter& p, const Look& look, const QRectF& frame, double t) const;
    void paintWaveform(QPainter& p, const QRectF& frame, int barCount, double maxHeight, double t) const;
    void paintDots(QPainter& p, const QRectF& frame, double t) const;
    void paintSpinner(QPainter& p, const QRectF& frame, double t) const;
    QFont sized(QFont font, qreal points) const;

    QPointer<RecordingOverlayState> m_state;
    std::function<void()> m_onStop;
    std::function<void()> m_onUpdate;
    QTimer* m_timer = nullptr;
    std::optional<double> m_fixedTime; // for previews and renders at a chosen instant

    Look m_lookBeforeChange;
    std::optional<Look> m_outgoing;
    double m_phaseChangedAt = 0;

    double m_levelFrom = 0;
    double m_levelTo = 0;
    double m_levelChangedAt = -1e9;

    Target m_pressed = Target::none;
};
