/*
 * Drives animations from one shared timer. Holders register a rate with hold and must give the
 * same rate to release; either call makes retime pick the interval again. Each tick emits frame,
 * then flushes the presenter.
 */
#include "ui/FrameClock.h"

#include "platform/WidgetStacking.h"

#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

FrameClock& FrameClock::shared()
{
    static FrameClock* clock = new FrameClock;
    return *clock;
}

FrameClock::FrameClock() : m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, [this] {
        emit frame();
        // What the frame put on screen goes out at once, in one piece.
        if (m_presenter)
            m_presenter->flush();
    });
}

void FrameClock::hold(int framesPerSecond)
{
    // At least 1, so retime never divides by zero; release clamps alike to find the same entry.
    ++m_holders[std::max(1, framesPerSecond)];
    retime();
}

void FrameClock::release(int framesPerSecond)
{
    const auto it = m_holders.find(std::max(1, framesPerSecond));
    if (it == m_holders.end())
        return;
    if (--it->second == 0)
        m_holders.erase(it);
    retime();
}

void FrameClock::retime()
{
    if (m_holders.empty()) {
        m_timer->stop();
        return;
    }
    // The map is sorted, so its last key is the fastest rate: holders at 30 and 60 give 1000 / 60
    // = 16 ms.
    const int interval = 1000 / m_holders.rbegin()->first;
    // An unchanged interval leaves the timer alone, since a restart would delay the next frame.
    if (!m_timer->isActive() || m_timer->interval() != interval)
        m_timer->start(interval);
}

bool FrameClock::isRunning() const
{
    return m_timer->isActive();
}

int FrameClock::interval() const
{
    return m_timer->interval();
}

qreal FrameClock::pixelRatio(const QWidget& widget)
{
    const QWindow* handle = widget.window()->windowHandle();
    return handle ? handle->devicePixelRatio() : widget.devicePixelRatioF();
}

bool FrameClock::liesUnderAnother(const QWidget& widget, const QRect& area)
{
    return WidgetStacking::liesUnderASibling(widget, area);
}
