/*
 * Paints a button's card as a blend of two looks, with the emphasis as the mixing weight. The
 * constructor stores the looks and optional shadows, setEmphasis changes the weight and schedules
 * a repaint, and paintEvent works out border, radius and colours afresh from it. No timer runs
 * here, so a gradual change needs a caller that steps the emphasis.
 */
#include "mainwindow/CardButton.h"

#include "ui/KeyboardFocus.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

CardButton::CardButton(CardFrame::Look off, CardFrame::Look on, std::optional<CardFrame::Look> shadowOff,
                       std::optional<CardFrame::Look> shadowOn)
    : m_off(off), m_on(on), m_shadowOff(shadowOff), m_shadowOn(shadowOn)
{
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
    // A button keeps the Minimum horizontal policy, which made the unwrapped sample
    // sentence the card's least width and pushed the page off screen: a card yields
    // to its row like any panel and its texts wrap.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void CardButton::setEmphasis(qreal emphasis)
{
    if (emphasis == m_emphasis)
        return;
    // Kept as given, even outside 0 to 1; the clamp is applied only when painting.
    m_emphasis = emphasis;
    update();
}

void CardButton::paintEvent(QPaintEvent*)
{
    const qreal t = std::clamp(m_emphasis, 0.0, 1.0);
    const auto mix = [t](const QColor& a, const QColor& b) {
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                                a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
    };
    const qreal borderWidth = m_off.borderWidth + (m_on.borderWidth - m_off.borderWidth) * t;
    const qreal radius = m_off.radius + (m_on.radius - m_off.radius) * t;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = borderWidth / 2;
    const bool shadow = m_shadowOff.has_value();
    // Half the border width keeps the stroke inside the widget: widths 1 and 2 at t = 0.5 give
    // 1.5, an inset of 0.75. A shadow takes 2 more off the bottom, where its shifted copy shows.
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset - (shadow ? 2 : 0));
    if (shadow) {
        QPainterPath s;
        s.addRoundedRect(r.translated(0, 2), radius, radius);
        // With no selected shadow, the resting one is mixed with itself and keeps its colour.
        p.fillPath(s, mix(m_shadowOff->top, m_shadowOn.value_or(*m_shadowOff).top));
    }
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    QLinearGradient g(r.topLeft(), m_on.diagonal ? r.bottomRight() : r.bottomLeft());
    g.setColorAt(0, mix(m_off.top, m_on.top));
    g.setColorAt(1, mix(m_off.bottom, m_on.bottom));
    p.fillPath(path, g);
    const QColor border = mix(m_off.border, m_on.border);
    if (borderWidth > 0 && border.alpha() > 0) {
        p.setPen(QPen(border, borderWidth));
        p.drawPath(path);
    }
    KeyboardFocus::paintRing(p, *this, r.adjusted(2, 2, -2, -2), std::max<qreal>(0, radius - 2));
}
