/*
 * Paints a translucent rectangle behind each visible child widget, then a rounded outline over
 * them, so hidden rows leave no ground behind.
 */
#include "settingswindow/MacroListFrame.h"

#include "ui/SettingsStyle.h"

#include <QPainter>
#include <QPainterPath>

void MacroListFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.setClipPath(shape);
    QColor fill = SettingsStyle::controlBackground(palette());
    fill.setAlphaF(0.8);
    for (const QObject* object : children())
        if (const auto* row = qobject_cast<const QWidget*>(object); row && row->isVisible())
            painter.fillRect(row->geometry(), fill);
    // The clip follows the same path as the outline and would cut off the outer half of its
    // stroke.
    painter.setClipping(false);
    QColor outline = SettingsStyle::primary(palette());
    outline.setAlphaF(0.06);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
}
