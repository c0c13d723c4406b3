/*
 * Draws a faint full circle with a solid quarter arc on top and turns the arc by a timer. Showing
 * the widget starts the timer, hiding it stops it, and each tick moves the angle and asks for a
 * repaint.
 */
#include "menubar/BusyRing.h"

#include "ui/ZerbKorvelTheme.h"

#include <QColor>
#include <QPainter>
#include <QTimerEvent>
#include <QWidget>

namespace T = ZerbKorvelTheme;

namespace MenuBarPanelWidgets {

BusyRing::BusyRing(const QColor& colour, QWidget* parent) : QWidget(parent), m_colour(colour)
{
    setObjectName(QStringLiteral("busyRing"));
    setFixedSize(14, 14);
}

void BusyRing::showEvent(QShowEvent*)
{
    m_spin.start(50, this);
}

void BusyRing::hideEvent(QHideEvent*)
{
    m_spin.stop();
}

void BusyRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(T::withOpacity(m_colour, 0.3), 2));
    // The 2-wide pen reaches 1 past the path, so an inset of 1.5 keeps the stroke inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    p.drawEllipse(r);
    p.setPen(QPen(m_colour, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts in sixteenths of a degree, counter-clockwise; the minus makes the ring turn
    // clockwise.
    p.drawArc(r, -m_angle * 16, 90 * 16);
}

void BusyRing::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_spin.timerId())
        return QWidget::timerEvent(event);
    // 30 degrees per 50 ms tick is a full turn in about 600 ms.
    m_angle = (m_angle + 30) % 360;
    update();
}

} // namespace MenuBarPanelWidgets
