/*
 * Finds colours in a window grab by mapping a widget's rectangle to image pixels and comparing
 * those pixels. Both lookups use the same mapping and the same top-left corner, so the ink is
 * judged against exactly the background that backgroundOf() returns. A widget wholly outside the
 * grab gives an invalid QColor from either.
 */
#include "support/PaintedText.h"

#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace PaintedText {

QColor over(const QColor& colour, const QColor& background)
{
    const qreal a = colour.alphaF();
    // Half-transparent black over white gives 0 * 0.5 + 1 * 0.5 = 0.5 per channel. The
    // background's own alpha is ignored and the result is opaque.
    return QColor::fromRgbF(float(colour.redF() * a + background.redF() * (1 - a)),
                            float(colour.greenF() * a + background.greenF() * (1 - a)),
                            float(colour.blueF() * a + background.blueF() * (1 - a)));
}

int distance(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

namespace {
QRect pixelsOf(const QImage& image, const QWidget& root, const QWidget& widget)
{
    const qreal dpr = image.devicePixelRatio();
    const QRect logical(widget.mapTo(&root, QPoint(0, 0)), widget.size());
    // At a ratio of 2, a widget at (10, 5) sized 40x20 covers pixels from (20, 10) sized 80x40.
    // The clip keeps later pixelColor() calls inside the image.
    return QRect((QPointF(logical.topLeft()) * dpr).toPoint(), (QSizeF(logical.size()) * dpr).toSize())
        .intersected(image.rect());
}
} // namespace

QColor backgroundOf(const QImage& image, const QWidget& root, const QWidget& widget)
{
    const QRect r = pixelsOf(image, root, widget);
    return r.isEmpty() ? QColor() : image.pixelColor(r.topLeft());
}

QColor inkOf(const QImage& image, const QWidget& root, const QWidget& widget)
{
    const QRect r = pixelsOf(image, root, widget);
    if (r.isEmpty())
        return {};
    const QColor background = image.pixelColor(r.topLeft());
    QColor farthest = background;
    // Below the smallest distance, 0, so the first pixel is accepted; after that, ties keep the
    // earlier pixel.
    int most = -1;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = distance(c, background);
            if (d > most) {
                most = d;
                farthest = c;
            }
        }
    return farthest;
}

} // namespace PaintedText
