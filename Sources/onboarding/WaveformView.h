#pragma once

#include "onboarding/SetupLiveTestMotion.h"

#include <QWidget>

#include <array>

class QVariantAnimation;

// A level meter of nine rounded bars in the brand colour, tallest in the middle; each bar
// grows with the level (0...1) by its own weight, never below 3 pixels. When the level
// changes on screen the bars move to their new heights along a spring (a new level takes
// over from where and how fast they move); off screen they take them at once, and once the
// bars have settled nothing runs.
class WaveformView final : public QWidget {
    Q_OBJECT
public:
    explicit WaveformView(QWidget* parent = nullptr);

    // The level the bars are moving to.
    float audioLevel() const { return m_level; }
    void setAudioLevel(float level);
    // Height of bar `index` (0...8) at `level`.
    static qreal barHeight(int index, float level);
    // Height bar `index` is drawn at now.
    qreal shownBarHeight(int index) const;
    static constexpr int barCount = 9;
    static constexpr qreal springResponse = 0.2;
    static constexpr qreal springDampingFraction = 0.85;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void moveBars();
    void settleBars();

    float m_level = 0;
    // Each bar's drawn height and speed now, and where the current spring let it go.
    std::array<qreal, barCount> m_height{};
    std::array<qreal, barCount> m_velocity{};
    std::array<SetupLiveTestMotion::SpringState, barCount> m_start{};
    QVariantAnimation* m_spring = nullptr;
};
