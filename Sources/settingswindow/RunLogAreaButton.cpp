/*
 * Gives the button a hand cursor and keyboard focus and paints only the focus ring, leaving the
 * rest to its children.
 */
#include "settingswindow/RunLogAreaButton.h"

#include "ui/KeyboardFocus.h"

#include <QPainter>

RunLogAreaButton::RunLogAreaButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
}

void RunLogAreaButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KeyboardFocus::paintRing(painter, *this, QRectF(rect()), 6);
}
