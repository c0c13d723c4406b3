/*
 * Translates between the cell the layout sees and the larger widget inside it: sizes reported to
 * the layout lose the overhang, and the rectangle it assigns gains it.
 */
#include "ui/OverhangingWidgetItem.h"

#include <QWidget>

#include <algorithm>

OverhangingWidgetItem::OverhangingWidgetItem(QWidget* widget, const QMargins& overhang)
    : QWidgetItem(widget), m_overhang(overhang)
{
}

QSize OverhangingWidgetItem::withoutOverhang(const QSize& size) const
{
    // An overhang larger than the widget gives 0, not a negative size.
    return QSize(std::max(0, size.width() - m_overhang.left() - m_overhang.right()),
                 std::max(0, size.height() - m_overhang.top() - m_overhang.bottom()));
}

QSize OverhangingWidgetItem::sizeHint() const
{
    return withoutOverhang(QWidgetItem::sizeHint());
}

QSize OverhangingWidgetItem::minimumSize() const
{
    return withoutOverhang(QWidgetItem::minimumSize());
}

QSize OverhangingWidgetItem::maximumSize() const
{
    const QSize most = QWidgetItem::maximumSize();
    // QWIDGETSIZE_MAX stays unbounded.
    return QSize(most.width() >= QWIDGETSIZE_MAX ? most.width() : withoutOverhang(most).width(),
                 most.height() >= QWIDGETSIZE_MAX ? most.height() : withoutOverhang(most).height());
}

void OverhangingWidgetItem::setGeometry(const QRect& rect)
{
    // With an overhang of 4 on each side, a 100 by 20 cell at (10, 10) gives the widget 108 by 28
    // at (6, 6).
    QWidgetItem::setGeometry(rect.marginsAdded(m_overhang));
}

QRect OverhangingWidgetItem::geometry() const
{
    // Undoes setGeometry's growth, so the layout reads back its cell.
    return QWidgetItem::geometry().marginsRemoved(m_overhang);
}
