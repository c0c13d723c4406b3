#include "mainwindow/PulseDot.h"

#include "ui/FrameClock.h"
#include "ui/ZerbKorvelTheme.h"

#include <QDateTime>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace T = ZerbKorvelTheme;

PulseDot::PulseDot(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pulseDot"));
    setFixedSize(7, 7);
}

PulseDot::~PulseDot()
{
    if (m_animating)
        FrameClock::shared().release(framesPerSecond);
}

bool PulseDot::isAnimating() const
{
    return m_animating;
}
void PulseDot::showEvent(QShowEvent*)
{
    // The dot lies on the plain fill of the nearest ancestor that fills its background: it
    // draws that colour behind itself, so that a frame repaints the dot alone.
    m_backdrop = QColor();
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->autoFillBackground()) {
            m_backdrop = w->palette().color(w->backgroundRole());
            break;
        }
    setAttribute(Qt::WA_OpaquePaintEvent, m_backdrop.isValid() && m_backdrop.alpha() == 255);
    if (!m_animating) {
        m_animating = true;
        // The window's shared frames: the dot repaints in the same frame as the other
        // animations on screen.
        connect(&FrameClock::shared(), &FrameClock::frame, this, &PulseDot::tick);
        FrameClock::shared().hold(framesPerSecond);
    }
}
void PulseDot::hideEvent(QHideEvent*)
{
    if (m_animating) {
        m_animating = false;
        disconnect(&FrameClock::shared(), &FrameClock::frame, this, &PulseDot::tick);
        FrameClock::shared().release(framesPerSecond);
    }
}

const QImage& PulseDot::frame(int level, qreal dpr)
{
    if (m_frameRatio != dpr || m_frameBackdrop != m_backdrop) {
        m_frames.clear();
        m_frameRatio = dpr;
        m_frameBackdrop = m_backdrop;
    }
    if (m_frames.isEmpty()) {
        for (int other = 0; other <= pulseLevels; ++other)
            m_frames << drawFrame(other, dpr);
    }
    return m_frames.at(level);
}

QImage PulseDot::drawFrame(int level, qreal dpr) const
{
    QImage drawn(QSize(7, 7) * dpr, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(dpr);
    drawn.fill(testAttribute(Qt::WA_OpaquePaintEvent) ? m_backdrop : QColor(Qt::transparent));
    {
        QPainter p(&drawn);
        p.setRenderHint(QPainter::Antialiasing);
        const double phase = double(level) / pulseLevels;
        p.setPen(Qt::NoPen);
        p.setBrush(T::moss());
        p.drawEllipse(QRectF(0, 0, 7, 7));
        const qreal line = 1 + 3 * phase;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(T::withOpacity(T::moss(), 0.3 * phase), line));
        p.drawEllipse(QRectF(line / 2, line / 2, 7 - line, 7 - line));
    }
    return drawn;
}

int PulseDot::levelNow()
{
    const double t = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
    const double phase = 0.5 + 0.5 * std::sin(2.6 * t);
    return std::clamp(int(std::lround(phase * pulseLevels)), 0, pulseLevels);
}

void PulseDot::tick()
{
    // On its own opaque ground the frame goes straight on screen; else it repaints.
    const int level = levelNow();
    if (level == m_shownLevel)
        return;
    if (testAttribute(Qt::WA_OpaquePaintEvent) &&
        FrameClock::shared().present(*this, frame(level, FrameClock::pixelRatio(*this)), QPoint(0, 0))) {
        m_shownLevel = level;
        return;
    }
    // Opaque, under a sheet or dialog the dot waits; the sheet's going repaints it.
    if (testAttribute(Qt::WA_OpaquePaintEvent) && FrameClock::liesUnderAnother(*this, rect()))
        return;
    update();
}

void PulseDot::paintEvent(QPaintEvent*)
{
    // Each frame is a copy of one of a few dozen steps of the pulse, drawn once: stroking
    // the ring anew ten times a second cost more than the rest of the frame.
    const int level = levelNow();
    m_shownLevel = level;
    QPainter p(this);
    p.setCompositionMode(testAttribute(Qt::WA_OpaquePaintEvent) ? QPainter::CompositionMode_Source
                                                                : QPainter::CompositionMode_SourceOver);
    p.drawImage(QPointF(0, 0), frame(level, devicePixelRatioF()));
}
