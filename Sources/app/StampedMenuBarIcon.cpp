/*
 * Draws the tray icon's images and picks which one a state gets. The stamp goes from a vector path
 * to a black image, and from there to a tinted copy. withHalo() lays a finished image over a
 * spread-out copy of its own shape in another colour.
 */
#include "app/StampedMenuBarIcon.h"

#include "ui/SymbolIcons.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace StampedMenuBarIcon {

QPainterPath path()
{
    QPainterPath p;
    p.setFillRule(Qt::OddEvenFill);
    p.addRoundedRect(QRectF(0, 0, 18, 16), 3, 3);
    // Bars as (x, y, height), all 1.5 wide and centred on y = 8, so drawing them with
    // y pointing down gives the same picture as with y pointing up.
    struct Bar {
        qreal x, y, h;
    };
    const Bar bars[] = {{3, 7, 2}, {5.5, 5, 6}, {8, 3, 10}, {10.5, 4, 8}, {13, 6, 4}};
    // y counts from the bottom here, so the top edge is 16 - y - h: the bar {5.5, 5, 6} gets 16 -
    // 5 - 6 = 5 and spans 5 to 11.
    for (const Bar& b : bars)
        p.addRoundedRect(QRectF(b.x, 16 - b.y - b.h, 1.5, b.h), 0.75, 0.75);
    return p;
}

const QImage& templateImage()
{
    static const QImage image = [] {
        constexpr int scale = 4;
        QImage img(18 * scale, 16 * scale, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter painter(&img);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPath(path());
        painter.end();
        // Set after the painting: a painter opened on an image with this ratio would scale by it
        // as well, on top of scale().
        img.setDevicePixelRatio(scale);
        return img;
    }();
    return image;
}

QImage tinted(const QColor& color)
{
    QImage img = templateImage().copy();
    QPainter p(&img);
    // SourceIn keeps the alpha already there and replaces the colour, so the bars stay holes and
    // smooth edges stay smooth.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(0, 0, 18, 16), color);
    return img;
}

} // namespace StampedMenuBarIcon

namespace MenuBarLabel {

QString iconName(bool isRecording, bool isTranscribing)
{
    if (isRecording)
        return SymbolNames::recordCircle;
    if (isTranscribing)
        return SymbolNames::ellipsisCircle;
    return SymbolNames::waveform;
}

bool usesStampedIcon(bool isDevBundle, bool isRecording, bool isTranscribing)
{
    return isDevBundle && !isRecording && !isTranscribing;
}

QImage withHalo(const QImage& ink, const QColor& haloColor, qreal radius)
{
    const QImage source = ink.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = source.width();
    const int h = source.height();
    // The radius is in points: 1.0 at pixel ratio 4 makes 4 pixels, and a tiny radius still gives
    // 1.
    const int r = std::max(1, int(std::lround(radius * source.devicePixelRatio())));
    // The halo's coverage: the largest alpha within the radius (a round dilation).
    std::vector<int> offsets; // dx for each dy in -r..r
    // With r = 4 the reach is 4 at dy = 0, 3 at dy = 2 and 0 at dy = 4, which makes the disc
    // round.
    for (int dy = -r; dy <= r; ++dy)
        offsets.push_back(int(std::floor(std::sqrt(double(r * r - dy * dy)))));
    QImage halo(w, h, QImage::Format_ARGB32_Premultiplied);
    halo.fill(Qt::transparent);
    const QRgb colour = haloColor.rgba();
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<QRgb*>(halo.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int coverage = 0;
            for (int dy = -r; dy <= r && coverage < 255; ++dy) {
                const int sy = y + dy;
                if (sy < 0 || sy >= h)
                    continue;
                const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(sy));
                const int reach = offsets[size_t(dy + r)];
                for (int sx = std::max(0, x - reach); sx <= std::min(w - 1, x + reach); ++sx)
                    coverage = std::max(coverage, qAlpha(in[sx]));
            }
            // Partly covered pixels get a weaker halo: coverage 128 with a halo alpha of 235 gives
            // 128 * 235 / 255 = 117.
            const int a = coverage * qAlpha(colour) / 255;
            out[x] = qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour), a));
        }
    }
    // Both at the same pixel ratio, so the ink lands pixel for pixel on its halo.
    halo.setDevicePixelRatio(source.devicePixelRatio());
    QPainter p(&halo);
    p.drawImage(QPointF(0, 0), source);
    p.end();
    return halo;
}

} // namespace MenuBarLabel
