/*
 * Works out the panel's top-left corner from plain rectangles, first choosing the side of the icon
 * and then pulling the result into the screen.
 */
#include "menubar/MenuBarPopupPlacement.h"

#include <algorithm>

namespace MenuBarPopupPlacement {

QRect iconAnchor(const QRect& reported, const QPoint& cursor)
{
    QRect icon = reported;
    if (icon.isValid() && !icon.contains(cursor))
        icon.moveCenter(cursor);
    return icon;
}

QPoint position(const QSize& panel, const QRect& icon, const QPoint& cursor, const QRect& available)
{
    const bool hasIcon = icon.isValid();
    const int centreX = hasIcon ? icon.x() + icon.width() / 2 : cursor.x();
    const int below = (hasIcon ? icon.bottom() + 1 : cursor.y()) + gap;
    const int above = (hasIcon ? icon.top() : cursor.y()) - gap - panel.height();
    QPoint pos(centreX - panel.width() / 2, below);
    // bottom() is the last row inside the rectangle, hence the + 1.
    if (pos.y() + panel.height() > available.bottom() + 1 && above >= available.top())
        pos.setY(above);
    if (!available.isValid())
        return pos;
    // A panel larger than the screen would put clamp's upper bound below its lower one; std::max
    // prevents that and keeps the left and top edges visible.
    pos.setX(std::clamp(pos.x(), available.left(), std::max(available.left(), available.right() + 1 - panel.width())));
    pos.setY(std::clamp(pos.y(), available.top(), std::max(available.top(), available.bottom() + 1 - panel.height())));
    return pos;
}

} // namespace MenuBarPopupPlacement
