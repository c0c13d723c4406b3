/*
 * Paints a round avatar button from an image or a grey placeholder, then an optional border in the
 * window's background colour, then the focus ring; setImage swaps the picture and triggers the
 * repaint, and a null image brings the placeholder back.
 */
#include "settingswindow/AvatarButton.h"

#include "ui/KeyboardFocus.h"
#include "ui/SettingsStyle.h"

#include <QPainter>
#include <QPainterPath>

AvatarButton::AvatarButton(bool ring, QWidget* parent) : QPushButton(parent), m_ring(ring)
{
    setFixedSize(22, 22);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
}

void AvatarButton::setImage(const QImage& image)
{
    m_image = image;
    setProperty("showsImage", !image.isNull());
    update();
}

void AvatarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(rect());
    QPainterPath circle;
    circle.addEllipse(frame);
    if (m_image.isNull()) {
        QColor placeholder(Qt::gray);
        placeholder.setAlphaF(0.2);
        painter.fillPath(circle, placeholder);
    } else {
        painter.setClipPath(circle);
        // A 100x50 image in the 22x22 frame becomes 44x22; centred, it overhangs by 11 on the left
        // and right, which the clip cuts off.
        const QSizeF filled = QSizeF(m_image.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        QRectF target(QPointF(), filled);
        target.moveCenter(frame.center());
        painter.drawImage(target, m_image);
        painter.setClipping(false);
    }
    if (m_ring) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(SettingsStyle::windowBackground(palette()), 1.5));
        // Inset by half the 1.5 pen width, so the whole stroke lies inside the widget.
        painter.drawEllipse(frame.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    KeyboardFocus::paintRing(painter, *this, frame, frame.width() / 2);
}
