/*
 * Paints a rounded rectangle of one fixed colour as the ground for child widgets. paintEvent does
 * not call QFrame's own, so a frame shape set on the box would not be drawn.
 */
#include "settingswindow/PromptFilledBox.h"

#include <QPainter>
#include <QPainterPath>

PromptFilledBox::PromptFilledBox(const QColor& fill, int radius, QWidget* parent)
    : QFrame(parent), m_fill(fill), m_radius(radius)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void PromptFilledBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(shape, m_fill);
}
