/*
 * Draws one clickable sidebar row from two flags, selected and hovered. The owner sets the
 * selection, the enter and leave events set the hover, and each change asks for a repaint.
 * paintEvent() then derives fill, outline, icon colour and font weight from them; the row emits
 * nothing of its own when its selection changes.
 */
#include "settingssheet/SettingsSidebarRow.h"

#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace T = ZerbKorvelTheme;

namespace {

QColor selectedRowFill()
{
    return QColor::fromRgbF(0.984f, 0.961f, 0.91f);
}

} // namespace

SettingsSidebarRow::SettingsSidebarRow(SettingsSection section, bool isSelected, QWidget* parent)
    : QAbstractButton(parent), m_section(section), m_isSelected(isSelected)
{
    // The object name is built from the raw value, as in "sidebarRow_general", so it does not
    // depend on the displayed title.
    setObjectName(QStringLiteral("sidebarRow_") + SettingsSections::rawValue(section));
    setText(SettingsSections::title(section));
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Changes this row only; whoever moves the selection must also clear the previous row.
void SettingsSidebarRow::setSelected(bool selected)
{
    m_isSelected = selected;
    update();
}

QColor SettingsSidebarRow::rowBackground() const
{
    // Selection is tested first, so a selected row keeps its fill under the pointer.
    if (m_isSelected)
        return selectedRowFill();
    if (m_hover)
        return QColor::fromRgbF(0, 0, 0, 0.03f);
    return Qt::transparent;
}

QSize SettingsSidebarRow::sizeHint() const
{
    const QFontMetrics fm(T::Typography::body(13.5, QFont::DemiBold));
    // The height fits the taller of the 20-pixel icon box and the text, plus 18 of padding: a font
    // height of 17 gives 38. The width is only a hint, since the row expands horizontally.
    return {208, std::max(20, fm.height()) + 18};
}

void SettingsSidebarRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it crisp and
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 10, 10);
    p.fillPath(path, rowBackground());
    if (m_isSelected) {
        p.setPen(QPen(T::withOpacity(T::hair(), 0.6), 1));
        p.drawPath(path);
    }
    const QColor iconColor = m_isSelected ? T::terracottaDeep() : T::warm();
    const QRectF iconBox(12, (height() - 20) / 2.0, 20, 20);
    // The 16-pixel symbol sits 2 in from each side of its 20-pixel box.
    p.drawImage(iconBox.topLeft() + QPointF(2, 2),
                SymbolIcons::image(SettingsSections::icon(m_section), 16, iconColor));
    p.setFont(T::Typography::body(13.5, m_isSelected ? QFont::DemiBold : QFont::Normal));
    p.setPen(m_isSelected ? T::ink() : T::ink2());
    // Text starts at 44 and stops 12 before the right edge: at width 208 it spans 44 to 196.
    p.drawText(QRectF(12 + 20 + 12, 0, width() - 56, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    KeyboardFocus::paintRing(p, *this, QRectF(rect()), 10);
}

void SettingsSidebarRow::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsSidebarRow::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}
