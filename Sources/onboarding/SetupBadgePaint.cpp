/*
 * Draws soft edges as radial gradients that end in the same colour at zero alpha; both functions
 * leave the painter's pen and brush changed for the caller.
 */
#include "onboarding/SetupBadgePaint.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace SetupBadgePaint {

void paintDiscShadow(QPainter& p, const QPointF& centre, qreal radius, const QColor& colour, qreal blur,
                     const QPointF& offset)
{
    const QPointF at = centre + offset;
    const qreal outer = radius + blur / 2;
    QRadialGradient fade(at, outer);
    // Stops are fractions of the outer radius: radius 42 and blur 10 give outer 47 and inner 37 /
    // 47, about 0.79. A blur over twice the radius gives 0.
    const qreal inner = std::max<qreal>(0, radius - blur / 2) / outer;
    fade.setColorAt(0, colour);
    fade.setColorAt(inner, colour);
    fade.setColorAt(1, QColor(colour.red(), colour.green(), colour.blue(), 0));
    p.setPen(Qt::NoPen);
    p.setBrush(fade);
    p.drawEllipse(at, outer, outer);
}

void paintGlow(QPainter& p, const QPointF& centre, qreal diameter, const QColor& colour, qreal from, qreal to)
{
    QRadialGradient glow(centre, to);
    glow.setColorAt(0, colour);
    glow.setColorAt(from / to, colour);
    glow.setColorAt(1, QColor(colour.red(), colour.green(), colour.blue(), 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, diameter / 2, diameter / 2);
}

} // namespace SetupBadgePaint
