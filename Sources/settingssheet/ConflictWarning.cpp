/*
 * Paints a translucent, outlined box in the warning colour.
 */
#include "settingssheet/ConflictWarning.h"

#include "ui/ZerbKorvelTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace T = ZerbKorvelTheme;

void ConflictWarning::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The inset of 0.25 is half the pen's width, so the outline stays inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10, 10);
    p.fillPath(path, T::withOpacity(T::warning(), 0.1));
    p.setPen(QPen(T::withOpacity(T::warning(), 0.3), 0.5));
    p.drawPath(path);
}
