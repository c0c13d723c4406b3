/*
 * Animates and paints the level bars from three arrays: drawn heights, speeds and the offsets at
 * which the current spring began. setAudioLevel() fills the offsets and starts m_spring, whose
 * ticks call moveBars(); its end calls settleBars(), which puts the bars exactly on their resting
 * heights. With the pulse, a second timer calls the same two methods, and the resting heights
 * themselves move with the clock.
 */
#include "onboarding/WaveformView.h"

#include "overlay/OverlayMotion.h"
#include "ui/ZerbKorvelTheme.h"

#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
constexpr qreal kBarWidth = 3;
constexpr qreal kBarGap = 3;
constexpr int kHeight = 26;
// The bars are at rest once they stay this close (in pixels) to their heights.
constexpr qreal kSettleTolerance = 0.01;
} // namespace

WaveformView::WaveformView(QWidget* parent, bool showsActivityPulse)
    : QWidget(parent), m_showsActivityPulse(showsActivityPulse), m_clock(&OverlayMotion::now)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
    for (int i = 0; i < barCount; ++i)
        m_height[i] = barHeight(i, m_level);
    m_spring = new QVariantAnimation(this);
    m_spring->setObjectName(QStringLiteral("levelSpring"));
    // The 0 to 1 value is never read: the animation serves as a clock, and moveBars() takes its
    // currentTime().
    m_spring->setStartValue(0.0);
    m_spring->setEndValue(1.0);
    connect(m_spring, &QVariantAnimation::valueChanged, this, &WaveformView::moveBars);
    connect(m_spring, &QVariantAnimation::finished, this, &WaveformView::settleBars);
    if (m_showsActivityPulse) {
        m_pulseTimer = new QTimer(this);
        m_pulseTimer->setObjectName(QStringLiteral("activityPulse"));
        m_pulseTimer->setInterval(pulseIntervalMs);
        connect(m_pulseTimer, &QTimer::timeout, this, &WaveformView::pulseFrame);
    }
}

void WaveformView::pulseFrame()
{
    if (m_spring->state() == QAbstractAnimation::Running)
        moveBars();
    else
        settleBars();
}

std::optional<double> WaveformView::pulseTime() const
{
    if (!m_showsActivityPulse)
        return std::nullopt;
    return m_clock();
}

qreal WaveformView::restingHeight(int index) const
{
    return barHeight(index, m_level, pulseTime());
}

void WaveformView::setAudioLevel(float level)
{
    // A level that is not a number draws as silence.
    const float clean = std::isfinite(level) ? level : 0.0f;
    if (clean == m_level)
        return;
    // Brings heights and speeds up to this moment under the old level. It must precede the change
    // of m_level, or the new spring would start from the last drawn frame.
    moveBars();
    m_level = clean;
    if (!isVisible()) {
        settleBars();
        return;
    }
    qreal settle = 0;
    for (int i = 0; i < barCount; ++i) {
        // The offset is measured from the new target: a bar at 4 heading for 24 starts at -20, so
        // its first frame is still 4.
        m_start[i] = {m_height[i] - restingHeight(i), m_velocity[i]};
        settle = std::max(settle, SetupLiveTestMotion::springSettleSeconds(springResponse, springDampingFraction,
                                                                           m_start[i], kSettleTolerance));
    }
    m_spring->stop();
    // The slowest bar sets the duration, rounded up: 0.2131 s gives 214 ms. It is never below 1
    // ms.
    m_spring->setDuration(std::max(1, int(std::ceil(settle * 1000))));
    m_spring->start();
    moveBars();
}

void WaveformView::moveBars()
{
    // With the spring stopped, m_start belongs to an earlier change and must not move the bars.
    if (m_spring->state() == QAbstractAnimation::Stopped)
        return;
    const qreal t = m_spring->currentTime() / 1000.0;
    for (int i = 0; i < barCount; ++i) {
        const auto now = SetupLiveTestMotion::springState(springResponse, springDampingFraction, m_start[i], t);
        m_height[i] = restingHeight(i) + now.offset;
        m_velocity[i] = now.velocity;
    }
    update();
}

void WaveformView::settleBars()
{
    m_spring->stop();
    for (int i = 0; i < barCount; ++i) {
        m_height[i] = restingHeight(i);
        m_velocity[i] = 0;
    }
    update();
}

qreal WaveformView::shownBarHeight(int index) const
{
    return m_height[std::clamp(index, 0, barCount - 1)];
}

qreal WaveformView::barHeight(int index, float level, std::optional<double> t)
{
    const qreal amplitude = OverlayMotion::meterAmplitude(level, std::clamp(index, 0, barCount - 1), t);
    // Amplitude 0 gives 4, 0.5 gives 14 and 1 gives 24, which leaves a pixel above and below in
    // the height of 26.
    return std::max<qreal>(3, 4 + 20 * amplitude);
}

QSize WaveformView::sizeHint() const
{
    return QSize(int(barCount * kBarWidth + (barCount - 1) * kBarGap), kHeight);
}

void WaveformView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_pulseTimer) {
        // The pulse clock went on while the view was hidden, so the bars are placed for the
        // present time before the first tick.
        settleBars();
        m_pulseTimer->start();
    }
}

void WaveformView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_pulseTimer)
        m_pulseTimer->stop();
    settleBars();
}

void WaveformView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ZerbKorvelTheme::terracottaDeep());
    for (int i = 0; i < barCount; ++i) {
        // A spring can swing past its target, so a negative height is drawn as zero.
        const qreal h = std::max<qreal>(0, m_height[i]);
        const QRectF bar(i * (kBarWidth + kBarGap), (height() - h) / 2, kBarWidth, h);
        p.drawRoundedRect(bar, kBarWidth / 2, kBarWidth / 2);
    }
}
