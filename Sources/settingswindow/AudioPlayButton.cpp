/*
 * Paints a round symbol button by hand: setSymbol stores the name and asks for a repaint, and
 * paintEvent draws the disc, the centred symbol and lastly the focus ring, reading the palette
 * afresh so that a changed accent colour shows at the next paint.
 */
#include "settingswindow/AudioPlayButton.h"

#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/SettingsStyle.h"

#include <QPainter>

AudioPlayButton::AudioPlayButton(QWidget* parent) : QAbstractButton(parent)
{
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
}

void AudioPlayButton::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    setProperty("symbol", symbol);
    update();
}

void AudioPlayButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor circle = SettingsStyle::systemAccent(palette());
    circle.setAlphaF(0.15);
    painter.setPen(Qt::NoPen);
    painter.setBrush(circle);
    painter.drawEllipse(QRectF(rect()));
    const int size = 16;
    // With a 28 wide button the symbol starts at (28 - 16) / 2 = 6 on both axes.
    painter.drawImage(QRect((width() - size) / 2, (height() - size) / 2, size, size),
                      SymbolIcons::image(m_symbol, size, SettingsStyle::systemAccent(palette())));
    KeyboardFocus::paintRing(painter, *this, QRectF(rect()), width() / 2.0);
}
