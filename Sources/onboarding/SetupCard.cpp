/*
 * Paints a rounded rectangle from stored colours, border width and radius; setColors replaces all
 * but the radius and schedules a repaint.
 */
#include "onboarding/SetupCard.h"

#include <QPainter>

SetupCard::SetupCard(QColor fill, QColor border, qreal radius, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_border(border), m_radius(radius)
{
}

void SetupCard::setColors(QColor fill, QColor border, qreal borderWidth)
{
    m_fill = fill;
    m_border = border;
    m_borderWidth = borderWidth;
    update();
}

void SetupCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = m_borderWidth;
    // Insetting by half the border width keeps the stroke, centred on its path, inside the widget.
    const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    p.setPen(m_border.alpha() ? QPen(m_border, w) : QPen(Qt::NoPen));
    p.setBrush(m_fill);
    p.drawRoundedRect(r, m_radius, m_radius);
}
