#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>

class CardFrame;

// A decorated, animated icon: a breathing halo, a disc, and five bouncing bars for the
// accent symbols ("mic.slash", "clock", "waveform") or the still symbol for any other.
// It follows the frame clock only while it is visible.
class EmptyStateGlyph : public QWidget {
    Q_OBJECT
public:
    // At most fifteen redraws a second are allowed; it takes ten, the rate of the pulsing
    // dot beside it, so that the two share each frame. Every frame of the window costs a
    // wake-up and an upload to the X server whatever it draws, and at fifteen frames
    // these cost more than everything else the open window does.
    static constexpr int framesPerSecond = 10;
    explicit EmptyStateGlyph(QString icon, QWidget* parent = nullptr);
    ~EmptyStateGlyph() override;
    static bool iconAccent(const QString& icon);
    bool isAnimating() const;
    QSize sizeHint() const override { return {96, 96}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    // The halo pulses between these scales; it is drawn at pulseLevels + 1 steps (half a
    // point apart at its edge), each once: redrawing five wide antialiased rings for every
    // frame cost more than the rest of the window together. Each step repaints the whole
    // glyph, so fewer steps are fewer large repaints; under its soft edge they do not show.
    static constexpr qreal minPulseScale = 0.96;
    static constexpr qreal maxPulseScale = 1.04;
    static constexpr int pulseLevels = 8;
    // The bars' cycle is drawn at this many steps (about 22 ms apart), each once.
    static constexpr int barsSteps = 64;
    // The halo, the disc and a symbol icon at one step of the pulse.
    const QImage& backdrop(int level, qreal dpr);
    QImage drawBackdrop(int level, qreal dpr, const CardFrame* card) const;
    // The five bars alone, on a clear ground, at one step of their cycle.
    const QImage& barsFrame(int step, qreal dpr);
    QImage drawBars(int step, qreal dpr);
    // The bars' rectangle as it is shown at one step of their cycle.
    const QImage& shownBars(int step, qreal dpr);
    // The part `area` of the glyph as it is drawn at these steps.
    QImage composed(const QRect& area, int level, int step, qreal dpr);
    static int pulseLevelAt(double t);
    static int barsStepAt(double t);
    static double now();
    static QRect barsRect();
    void tick();
    int m_paintedLevel = -1;
    bool m_animating = false;

    QString m_icon;
    QVector<QImage> m_backdrops;
    qreal m_backdropRatio = 0;
    QRect m_backdropPlace;
    QVector<QImage> m_barsFrames;
    qreal m_barsRatio = 0;
    QVector<QImage> m_shownBars;
};
