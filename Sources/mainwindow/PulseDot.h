#pragma once

#include <QColor>
#include <QImage>
#include <QVector>
#include <QWidget>

// The home tab's softly pulsing status dot; its timer (at most ten redraws a second)
// runs only while it is visible.
class PulseDot : public QWidget {
    Q_OBJECT
public:
    explicit PulseDot(QWidget* parent = nullptr);
    ~PulseDot() override;
    bool isAnimating() const;
    QSize sizeHint() const override { return {7, 7}; }
    // Its pulse is redrawn at most ten times a second (more often when it shares the
    // frames of a faster animation on screen).
    static constexpr int framesPerSecond = 10;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    // The ring's strength is drawn at pulseLevels + 1 steps, each once.
    static constexpr int pulseLevels = 32;
    const QImage& frame(int level, qreal dpr);
    QImage drawFrame(int level, qreal dpr) const;
    static int levelNow();
    void tick();
    int m_shownLevel = -1;
    bool m_animating = false;
    QColor m_backdrop;
    QVector<QImage> m_frames;
    qreal m_frameRatio = 0;
    QColor m_frameBackdrop;
};
