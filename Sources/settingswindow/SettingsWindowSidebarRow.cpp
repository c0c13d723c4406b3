/*
 * A sidebar button that paints itself: a tint when selected, then icon, title and focus ring. A
 * click does not select it; the owner calls setSelected.
 */
#include "settingswindow/SettingsWindowSidebarRow.h"

#include "ui/KeyboardFocus.h"
#include "ui/SettingsStyle.h"
#include "ui/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

SettingsWindowSidebarRow::SettingsWindowSidebarRow(const QString& title, const QString& icon, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
    setFixedHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(SettingsStyle::body());
}

void SettingsWindowSidebarRow::setSelected(bool selected)
{
    // The owner sets every row on each selection change, so this spares the unchanged ones a
    // repaint. The property stays unset until the first real change.
    if (m_selected == selected)
        return;
    m_selected = selected;
    setProperty("selected", selected);
    update();
}

void SettingsWindowSidebarRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    if (m_selected) {
        QColor fill = SettingsStyle::systemAccent(palette());
        fill.setAlphaF(0.15);
        painter.fillPath(shape, fill);
    }
    const QColor ink = SettingsStyle::primary(palette());
    // The 8-pixel offset centres the 16-pixel icon in the fixed height: 8 + 16 + 8 = 32.
    const QRect iconRect(10, 8, 16, 16);
    painter.drawImage(iconRect, SymbolIcons::image(m_icon, 16, ink));
    painter.setPen(ink);
    painter.setFont(font());
    // The text starts at 34 and stops 10 before the right edge. In a row 160 wide that leaves 160
    // - 44 = 116 pixels, and a longer title is elided.
    const QRect textRect(10 + 16 + 8, 8, width() - 10 - 16 - 8 - 10, 16);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    // Painted last so that the ring lies over the tint.
    KeyboardFocus::paintRing(painter, *this, QRectF(rect()), 6);
}
