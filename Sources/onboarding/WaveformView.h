#pragma once

#include "onboarding/SetupLiveTestMotion.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QTimer;
class QVariantAnimation;

// A level meter of nine rounded bars in the brand colour, tallest in the middle; each bar
// grows with the level (0...1) by its own weight, never below 3 pixels. When the level
// changes on screen the bars move to their new heights along a spring (a new level takes
// over from where and how fast they move); off screen they take them at once, and once the
// bars have settled nothing runs.
//
// With `showsActivityPulse` the bars also wobble on the clock, one after the other; a
// timer redraws them at most 30 times a second while the view is shown, and stops when it
// is hidden. Without it the meter stays completely still at a constant level.
class WaveformView final : public QWidget {
    Q_OBJECT
public:
    explicit WaveformView(QWidget* parent = nullptr, bool showsActivityPulse = false);

    bool showsActivityPulse() const { return m_showsActivityPulse; }

    // The level the bars are moving to.
    float audioLevel() const { return m_level; }
    void setAudioLevel(float level);
    // Height of bar `index` (0...8) at `level`, still or at time `t` of the pulse.
    static qreal barHeight(int index, float level, std::optional<double> t = std::nullopt);
    // Height bar `index` is drawn at now.
    qreal shownBarHeight(int index) const;
    static constexpr int barCount = 9;
    static constexpr qreal springResponse = 0.2;
    static constexpr qreal springDampingFraction = 0.85;
    static constexpr int pulseIntervalMs = 1000 / 30;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class WaveformViewTestAccess;

    void moveBars();
    void settleBars();
    void pulseFrame();
    // The pulse's time now, or none without the pulse.
    std::optional<double> pulseTime() const;
    // Where bar `index` rests at the current level and pulse time.
    qreal restingHeight(int index) const;

    float m_level = 0;
    // Each bar's drawn height and speed now, and where the current spring let it go.
    std::array<qreal, barCount> m_height{};
    std::array<qreal, barCount> m_velocity{};
    std::array<SetupLiveTestMotion::SpringState, barCount> m_start{};
    QVariantAnimation* m_spring = nullptr;
    bool m_showsActivityPulse = false;
    QTimer* m_pulseTimer = nullptr;
    std::function<double()> m_clock;
};
