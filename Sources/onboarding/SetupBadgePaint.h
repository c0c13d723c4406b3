#pragma once

#include <QColor>
#include <QPointF>
#include <QtGlobal>

class QPainter;

// The painting the first-run badges share.
namespace SetupBadgePaint {

// The soft shadow a disc casts: its edge blurred over `blur` pixels, as a radial fade.
void paintDiscShadow(QPainter& p, const QPointF& centre, qreal radius, const QColor& colour, qreal blur,
                     const QPointF& offset);
// A glow behind a badge: a radial fade from `colour` at `from` to clear at `to`.
void paintGlow(QPainter& p, const QPointF& centre, qreal diameter, const QColor& colour, qreal from, qreal to);

} // namespace SetupBadgePaint
