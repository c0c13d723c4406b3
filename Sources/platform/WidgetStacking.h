#pragma once

#include <QObject>
#include <QRect>
#include <QWidget>

namespace WidgetStacking {

// Whether a shown widget lies over `area` (in `widget`'s coordinates): stacked above the
// widget or one of its ancestors in the same window, such as a sheet or the dim under it.
// visibleRegion() leaves out only opaque widgets above, so a translucent one is not seen
// there.
inline bool liesUnderASibling(const QWidget& widget, const QRect& area)
{
    QRect r = area;
    for (const QWidget* w = &widget; w && !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        r.translate(w->pos());
        const QObjectList& siblings = w->parentWidget()->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i) {
            const auto* above = qobject_cast<const QWidget*>(siblings.at(i));
            if (above && !above->isWindow() && above->isVisible() && above->geometry().intersects(r))
                return true;
        }
    }
    return false;
}

} // namespace WidgetStacking
