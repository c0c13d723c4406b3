/*
 * Animates three dots with a walking highlight while the widget is shown. A repeating timer moves
 * the active dot and restarts a short clock; each tick of that clock repaints, and paintEvent()
 * turns emphasis() into size and opacity.
 */
#include "onboarding/SetupTranscribingDots.h"

#include "onboarding/SetupLiveTestMotion.h"
#include "onboarding/SetupMotionClock.h"
#include "onboarding/SetupRepeatingTimer.h"
#include "onboarding/SetupView.h"
#include "ui/ZerbKorvelTheme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace T = ZerbKorvelTheme;

SetupTranscribingDots::SetupTranscribingDots(SetupView& view, QWidget* parent)
    : QWidget(parent), m_view(view), m_change(SetupMotionClock::make(this, "dotChange"))
{
    setFixedSize(sizeHint());
    m_change->setDuration(changeMs);
    connect(m_change, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

qreal SetupTranscribingDots::emphasis(int index) const
{
    // A clock that never ran counts as a finished change, so the highlight is full from the start.
    // Midway, if the eased progress is 0.25, the new dot gets 0.25 and the one left behind 0.75.
    const qreal t = m_change->state() == QAbstractAnimation::Stopped && m_change->currentTime() == 0
                        ? 1.0
                        : SetupLiveTestMotion::easeInOut(changeMs / 1000.0).progress(m_change->currentTime() / 1000.0);
    if (index == m_activeDot)
        return m_activeDot == m_previousDot ? 1.0 : t;
    if (index == m_previousDot)
        return 1.0 - t;
    return 0;
}

SetupTranscribingDots::~SetupTranscribingDots() = default;

QSize SetupTranscribingDots::sizeHint() const
{
    // Three 12-point dots 8 apart, with room for the highlighted one's 1.3 scale.
    return QSize(3 * 12 + 2 * 8 + 4, 18);
}

void SetupTranscribingDots::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The timer exists only between show and hide, so a hidden widget does not keep repainting.
    m_timer = SetupRepeatingTimer::make(m_view.scheduler(), 0.4, [this] {
        m_previousDot = m_activeDot;
        m_activeDot = (m_activeDot + 1) % 3;
        // start() does nothing on a running animation, so it is stopped first to begin again from
        // zero.
        m_change->stop();
        m_change->start();
        update();
    });
}

void SetupTranscribingDots::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.reset();
}

void SetupTranscribingDots::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        // Opacity 0.3 → 1 and scale 1 → 1.3 with the highlight.
        const qreal e = emphasis(i);
        const qreal d = 12 * (1 + 0.3 * e);
        // Centres lie at 8, 28 and 48. A highlighted dot is 15.6 wide, so the last one ends at
        // 55.8, within the width of 56.
        const QPointF centre(2 + 6 + i * 20, height() / 2.0);
        p.setBrush(T::withOpacity(T::accent(), 0.3 + 0.7 * e));
        p.drawEllipse(centre, d / 2, d / 2);
    }
}
