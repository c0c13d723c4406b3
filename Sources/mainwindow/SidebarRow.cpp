/*
 * Paints one clickable tab row by hand and keeps its key pill in step with it. The pill is a child
 * widget, while plate, icon and title are drawn straight onto the row from m_selected, m_hovered
 * and m_plateOpacity. The setters and hover events change that state first and then ask for a
 * repaint, so paintEvent() only reads it.
 */
#include "mainwindow/SidebarRow.h"

#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"
#include "mainwindow/KbdPill.h"
#include "mainwindow/SidebarLayout.h"

#include <QPainter>
#include <QPainterPath>

#include <optional>

namespace {
// The pills name the window's own key bindings, which are Ctrl chords on this system.
std::optional<QString> shortcutHint(MainTab tab)
{
    switch (tab) {
    case MainTab::home:
        return QStringLiteral("Ctrl+1");
    case MainTab::insights:
        return QStringLiteral("Ctrl+2");
    case MainTab::dictionary:
        return QStringLiteral("Ctrl+3");
    case MainTab::style:
        return QStringLiteral("Ctrl+4");
    case MainTab::history:
        return QStringLiteral("Ctrl+5");
    case MainTab::scratchpad:
    case MainTab::help:
        break;
    }
    return std::nullopt;
}
} // namespace

namespace T = ZerbKorvelTheme;

SidebarRow::SidebarRow(MainTab tab, QWidget* parent) : QAbstractButton(parent), m_tab(tab)
{
    setObjectName(QStringLiteral("tab_") + MainTabs::rawValue(tab));
    setAccessibleName(MainTabs::title(tab));
    KeyboardFocus::makeFocusable(*this);
    setCursor(Qt::PointingHandCursor);
    // The sidebar's layout gives the row its height, from its full padding down to a floor.
    setMinimumHeight(SidebarFit::rowContent + 2 * SidebarFit::tabRowPaddingFloor);
    // A tab without a hint gets no pill: m_pill stays null, which resizeEvent() and updatePill()
    // check for.
    if (const auto hint = shortcutHint(tab)) {
        m_pill = new KbdPill(*hint, true, this);
        m_pill->setObjectName(QStringLiteral("pill_") + MainTabs::rawValue(tab));
    }
}

void SidebarRow::setSelected(bool selected, qreal plateOpacity)
{
    m_selected = selected;
    m_plateOpacity = plateOpacity;
    updatePill();
    update();
}

void SidebarRow::setPlateOpacity(qreal opacity)
{
    m_plateOpacity = opacity;
    update();
}

void SidebarRow::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    updatePill();
    update();
}

void SidebarRow::leaveEvent(QEvent*)
{
    m_hovered = false;
    updatePill();
    update();
}

void SidebarRow::resizeEvent(QResizeEvent*)
{
    if (m_pill) {
        const QSize s = m_pill->sizeHint();
        // The pill sits in no layout, so each resize places it again, 14 px from the right edge
        // and centred in height. In a row 240 px wide, a 40 px pill lands at x = 186.
        m_pill->setGeometry(width() - 14 - s.width(), (height() - s.height()) / 2, s.width(), s.height());
    }
}

void SidebarRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1 px border on pixel centres, so it stays sharp and
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath plate;
    plate.addRoundedRect(r, 14, 14);
    if (m_selected) {
        p.setOpacity(m_plateOpacity);
        // Filled before the plate and 1 px lower, so that only a thin shadow shows under its
        // bottom edge.
        p.fillPath(plate.translated(0, 1), T::withOpacity(T::ink(), 0.04));
        p.fillPath(plate, QColor::fromRgbF(0.984f, 0.961f, 0.910f));
        p.setPen(QPen(T::withOpacity(T::hair(), 0.6), 1));
        p.drawPath(plate);
        // Without this reset the icon, title and focus ring would fade along with the plate.
        p.setOpacity(1);
    } else if (m_hovered) {
        p.fillPath(plate, QColor(0, 0, 0, int(0.03 * 255)));
    }
    const QColor iconColor = m_selected ? T::terracottaDeep() : T::warm();
    p.drawImage(QPointF(14 + 3, (height() - 16) / 2.0), SymbolIcons::image(MainTabs::icon(m_tab), 16, iconColor));
    p.setPen(m_selected ? T::ink() : T::ink2());
    p.setFont(T::Typography::body(14.5, m_selected ? QFont::DemiBold : QFont::Normal));
    // The title starts at x = 50: 14 of margin, 22 for the icon's frame, 14 of gap. The 16 px icon
    // sits 3 px into that frame.
    p.drawText(QRectF(14 + 22 + 14, 0, width() - 50, height()), Qt::AlignVCenter | Qt::AlignLeft,
               MainTabs::title(m_tab));
    KeyboardFocus::paintRing(p, *this, QRectF(rect()), 14);
}

void SidebarRow::updatePill()
{
    if (m_pill)
        m_pill->setMuted(!m_selected && !m_hovered);
}
