/*
 * Draws an overlay style as a selectable row: a scaled miniature on the left, the title above a
 * wrapped subtitle, and a radio symbol on the right. The horizontal layout is worked out in
 * paintEvent from the miniature's right edge and the font height, so a change to one part moves
 * the others. m_isMinimalist picks only the miniature's proportions, corners and bar count.
 */
#include "settingswindow/OverlayStyleChoiceRow.h"

#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"
#include "ui/SettingsStyle.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

OverlayStyleChoiceRow::OverlayStyleChoiceRow(const QString& title, const QString& subtitle, bool isMinimalist,
                                             QWidget* parent)
    : SettingsOptionRow(title, parent), m_subtitle(subtitle), m_isMinimalist(isMinimalist)
{
}

void OverlayStyleChoiceRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = ZerbKorvelTheme::accent();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
    painter.fillPath(shape, m_selected ? ZerbKorvelTheme::withOpacity(accent, 0.08)
                                       : SettingsStyle::controlBackground(palette()));
    painter.setPen(QPen(m_selected ? accent : SettingsStyle::tertiary(palette()), m_selected ? 1.5 : 1));
    painter.drawPath(shape);

    // The miniature: 220×38 or 380×92, scaled into a 96-point-wide slot.
    const QSizeF real = m_isMinimalist ? QSizeF(220, 38) : QSizeF(380, 92);
    // Both styles end up 96 wide and keep their proportions: 38 becomes about 16.6 high, and 92
    // about 23.2.
    const qreal scale = 96.0 / real.width();
    const QSizeF mini = real * scale;
    const QRectF miniRect(12, (height() - mini.height()) / 2, mini.width(), mini.height());
    QPainterPath pill;
    // Half the height as the radius gives the compact form fully round ends.
    pill.addRoundedRect(miniRect, m_isMinimalist ? mini.height() / 2 : 6, m_isMinimalist ? mini.height() / 2 : 6);
    painter.fillPath(pill, ZerbKorvelTheme::ink());
    painter.setPen(QPen(ZerbKorvelTheme::cream(), 1.2));
    const int bars = m_isMinimalist ? 9 : 14;
    for (int i = 0; i < bars; ++i) {
        // The bars start at 30% of the width and stop short of 90%; with 9 bars the last one
        // stands at about 83%.
        const qreal x = miniRect.left() + miniRect.width() * (0.3 + 0.6 * i / bars);
        // Heights stay between 20% and 60% of the miniature. They depend on the index alone, so
        // each repaint draws the same wave.
        const qreal h = miniRect.height() * (0.2 + 0.4 * std::abs(std::sin(i * 1.3)));
        painter.drawLine(QPointF(x, miniRect.center().y() - h / 2), QPointF(x, miniRect.center().y() + h / 2));
    }

    const int left = int(miniRect.right()) + 12;
    const int symbolSize = fontMetrics().height();
    // The 24 is 12 between the text and the radio symbol plus 12 at the row's right edge, which
    // matches the position of `check` below.
    const int textWidth = width() - left - symbolSize - 24;
    painter.setPen(SettingsStyle::primary(palette()));
    QFont titleFont = font();
    titleFont.setWeight(QFont::DemiBold);
    painter.setFont(titleFont);
    painter.drawText(QRect(left, 8, textWidth, symbolSize), Qt::AlignLeft | Qt::AlignVCenter, text());
    painter.setFont(SettingsStyle::caption());
    painter.setPen(SettingsStyle::secondary(palette()));
    // The box ends 6 above the row's bottom: with a height of 76 and a 16-pixel line it runs from
    // 26 to 70.
    painter.drawText(QRect(left, 10 + symbolSize, textWidth, height() - symbolSize - 16),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_subtitle);
    const QRect check(width() - symbolSize - 12, (height() - symbolSize) / 2, symbolSize, symbolSize);
    painter.drawImage(
        check, SymbolIcons::image(m_selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                  symbolSize, m_selected ? accent : SettingsStyle::secondary(palette())));
    KeyboardFocus::paintRing(painter, *this, QRectF(rect()).adjusted(3, 3, -3, -3), 8);
}
