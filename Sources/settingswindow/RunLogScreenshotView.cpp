/*
 * Paints an image scaled to the available width under a height limit. Painting and the size hints
 * all use scaledSize, so the height given to the layout matches the drawn picture.
 */
#include "settingswindow/RunLogScreenshotView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

RunLogScreenshotView::RunLogScreenshotView(QImage image, QWidget* parent) : QWidget(parent), m_image(std::move(image))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void RunLogScreenshotView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize size = scaledSize(width());
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size.width(), size.height()), 4, 4);
    painter.setClipPath(clip);
    painter.drawImage(QRect(QPoint(0, 0), size), m_image);
}

QSize RunLogScreenshotView::scaledSize(int width) const
{
    if (m_image.isNull() || width <= 0)
        return {0, 0};
    QSize size = m_image.size();
    // A 1600 by 800 image at width 400 would need height 200, so the 120 limit decides and it
    // becomes 240 by 120.
    size.scale(width, 120, Qt::KeepAspectRatio);
    return size;
}
