/*
 * Draws the round glyph, either as a widget or through the static paint() on any painter. Layers
 * go from back to front: disc, ring, seven stems, dot.
 */
#include "ui/BrandMark.h"

#include "ui/ZerbKorvelTheme.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace T = ZerbKorvelTheme;

BrandMark::BrandMark(qreal size, QWidget* parent) : QWidget(parent), m_size(size)
{
    // Rounded up so that a fractional size is not cut off: 22.5 takes 23 pixels.
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
}

QSize BrandMark::sizeHint() const
{
    return QSize(int(std::ceil(m_size)), int(std::ceil(m_size)));
}

void BrandMark::paint(QPainter& p, QPointF origin, qreal size)
{
    // The painter may belong to a caller, so its pen, brush and hints are restored at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Measurements below are in fortieths of the side; at size 32 one unit is 0.8.
    const qreal s = size / 40;
    const QRectF square(origin, QSizeF(size, size));
    const QPointF centre = square.center();
    p.setPen(Qt::NoPen);
    p.setBrush(T::ink());
    p.drawEllipse(square);
    // The ring keeps its 1-pt line and 0.5-pt inset at every size; stroked inside.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(T::withOpacity(T::terracotta(), 0.35), 1));
    p.drawEllipse(square.adjusted(1, 1, -1, -1));
    p.setPen(Qt::NoPen);
    const qreal halfHeights[] = {0, 3, 6, 9, 5, 2, 0};
    const qreal stemWidth = 1.6 * s;
    const qreal rowWidth = 7 * stemWidth + 6 * 2 * s;
    qreal x = centre.x() - rowWidth / 2;
    for (int i = 0; i < 7; ++i) {
        // The minimum turns the zero-height end stems into round dots; at size 40 the middle one
        // is 18 tall.
        const qreal h = std::max(stemWidth, 2 * halfHeights[i] * s);
        p.setBrush(i == 3 ? T::terracottaSoft() : T::paper());
        p.drawRoundedRect(QRectF(x, centre.y() - h / 2, stemWidth, h), stemWidth / 2, stemWidth / 2);
        x += stemWidth + 2 * s;
    }
    const qreal dot = 4.4 * s;
    p.setBrush(T::terracotta());
    // At size 40 and origin 0 the dot's centre is (30.5, 11.5), up and right of the stems.
    p.drawEllipse(QPointF(centre.x() + 10.5 * s, centre.y() - 8.5 * s), dot / 2, dot / 2);
    p.restore();
}

void BrandMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QPointF(0, 0), m_size);
}
