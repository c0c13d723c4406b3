#include "app/StampedMenuBarIcon.h"

#include <QPainter>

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
        img.setDevicePixelRatio(scale);
        return img;
    }();
    return image;
}

QImage tinted(const QColor& color)
{
    QImage img = templateImage().copy();
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(0, 0, 18, 16), color);
    return img;
}

} // namespace StampedMenuBarIcon

namespace MenuBarLabel {

QString iconName(bool isRecording, bool isTranscribing)
{
    if (isRecording)
        return QStringLiteral("record.circle");
    if (isTranscribing)
        return QStringLiteral("ellipsis.circle");
    return QStringLiteral("waveform");
}

bool usesStampedIcon(bool isDevBundle, bool isRecording, bool isTranscribing)
{
    return isDevBundle && !isRecording && !isTranscribing;
}

} // namespace MenuBarLabel
