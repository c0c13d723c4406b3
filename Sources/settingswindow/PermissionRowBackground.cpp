/*
 * Fills the widget with a rounded ground whose colour is taken from the palette at each paint, not
 * kept.
 */
#include "settingswindow/PermissionRowBackground.h"

#include "ui/SettingsStyle.h"

#include <QPainter>
#include <QPainterPath>

void PermissionRowBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, SettingsStyle::controlBackground(palette()));
}
