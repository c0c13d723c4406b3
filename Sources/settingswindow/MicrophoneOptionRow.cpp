/*
 * Draws a selectable row by hand: a rounded ground, a radio symbol, the title and the focus ring,
 * with m_selected choosing the colours and the symbol.
 */
#include "settingswindow/MicrophoneOptionRow.h"

#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"
#include "ui/SettingsStyle.h"

#include <QPainter>
#include <QPainterPath>

void MicrophoneOptionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The inset is half the 1.5 pen width, so the outline's stroke stays inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    shape.addRoundedRect(bounds, 8, 8);
    const QColor accent = ZerbKorvelTheme::accent();
    painter.fillPath(shape, m_selected ? ZerbKorvelTheme::withOpacity(accent, 0.1)
                                       : SettingsStyle::controlBackground(palette()));
    if (m_selected) {
        painter.setPen(QPen(accent, 1.5));
        painter.drawPath(shape);
    }
    const int symbolSize = fontMetrics().height();
    const QRect symbolRect(12, (height() - symbolSize) / 2, symbolSize, symbolSize);
    painter.drawImage(
        symbolRect, SymbolIcons::image(m_selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                       symbolSize, m_selected ? accent : SettingsStyle::secondary(palette())));
    painter.setPen(SettingsStyle::primary(palette()));
    // QRect::right() is left + width - 1, so a 16-pixel symbol has its right edge at 27. In a
    // 240-wide row the text then starts at 35, is 193 wide and stops 12 short of the row's end.
    const QRect textRect(symbolRect.right() + 8, 0, width() - symbolRect.right() - 20, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    KeyboardFocus::paintRing(painter, *this, QRectF(rect()).adjusted(3, 3, -3, -3), 6);
}
