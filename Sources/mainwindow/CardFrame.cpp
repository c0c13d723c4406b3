/*
 * Draws a card through one routine, paintCard, for two uses: the widget's own paintEvent, with the
 * border, and paintFill, with which a child repeats the gradient behind it, without the border.
 */
#include "mainwindow/CardFrame.h"

#include "ui/ZerbKorvelTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace T = ZerbKorvelTheme;

CardFrame::CardFrame(Look look, QWidget* parent) : QWidget(parent), m_look(look) {}

CardFrame::Look CardFrame::standard(qreal radius)
{
    return {T::surfaceTop(), T::surfaceBot(), T::hair(), 1, radius};
}

void CardFrame::setLook(const Look& look)
{
    m_look = look;
    update();
}

void CardFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintCard(p, QPointF(0, 0), true);
}

void CardFrame::paintFill(QPainter& painter, const QPoint& origin) const
{
    // Negated so that the card's point at `origin` falls on the painter's (0, 0): for (12, 8) the
    // card is drawn from (-12, -8).
    paintCard(painter, -QPointF(origin), false);
}

void CardFrame::paintCard(QPainter& p, QPointF offset, bool border) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(offset);
    const qreal inset = m_look.borderWidth / 2;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // A capsule ignores the stored radius: a height of 40 with border 1 leaves 39, so 19.5.
    const qreal radius = m_look.capsule ? r.height() / 2 : m_look.radius;
    QLinearGradient g(r.topLeft(), m_look.diagonal ? r.bottomRight() : r.bottomLeft());
    g.setColorAt(0, m_look.top);
    g.setColorAt(1, m_look.bottom);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, g);
    if (border && m_look.border.alpha() > 0 && m_look.borderWidth > 0) {
        p.setPen(QPen(m_look.border, m_look.borderWidth));
        p.drawPath(path);
    }
    p.restore();
}
