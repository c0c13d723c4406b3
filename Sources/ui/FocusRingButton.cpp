/*
 * Registers itself for Return presses when built, then paints the ordinary button first and the
 * focus ring over it, so the style cannot cover the ring.
 */
#include "ui/FocusRingButton.h"

#include "ui/KeyboardFocus.h"

#include <QPainter>

FocusRingButton::FocusRingButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    KeyboardFocus::makeFocusable(*this);
}

void FocusRingButton::setRingRadius(qreal radius)
{
    m_ringRadius = radius;
    update();
}

void FocusRingButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter p(this);
    KeyboardFocus::paintRing(p, *this, QRectF(rect()), m_ringRadius);
}
