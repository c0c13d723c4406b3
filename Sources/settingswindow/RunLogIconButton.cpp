/*
 * Draws a flat button from stored state: the setters record the symbol, colour, angle or
 * visibility and ask for a repaint, and paintEvent alone turns that state into pixels.
 */
#include "settingswindow/RunLogIconButton.h"

#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"

#include <QPainter>

RunLogIconButton::RunLogIconButton(const QString& symbol, const QColor& colour, int side, QWidget* parent)
    : QAbstractButton(parent), m_colour(colour)
{
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
    setSymbol(symbol, colour);
}

void RunLogIconButton::setSymbol(const QString& symbol, const QColor& colour)
{
    m_symbol = symbol;
    m_colour = colour;
    setProperty("symbol", symbol);
    update();
}

void RunLogIconButton::setRotation(qreal degrees)
{
    m_rotation = degrees;
    setProperty("rotation", degrees);
    update();
}

void RunLogIconButton::setShowsSymbol(bool shows)
{
    m_showsSymbol = shows;
    update();
}

void RunLogIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KeyboardFocus::paintRing(painter, *this, QRectF(rect()), 4);
    // Checked after the ring call, so a button whose symbol is hidden still goes through the focus
    // ring drawing.
    if (!m_showsSymbol)
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int size = 14;
    // With the origin moved to the centre, the rotation turns the symbol in place and its target
    // runs from -7 to 7 on both axes.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_rotation);
    QColor ink = m_colour;
    if (!isEnabled())
        ink.setAlphaF(ink.alphaF() * 0.4);
    painter.drawImage(QRectF(-size / 2.0, -size / 2.0, size, size), SymbolIcons::image(m_symbol, size, ink));
}
