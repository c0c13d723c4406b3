/*
 * Paints a fixed row of rounded bars, centred both ways in the widget.
 */
#include "mainwindow/WaveformRow.h"

#include "ui/ZerbKorvelTheme.h"

#include <QPainter>

namespace T = ZerbKorvelTheme;

void WaveformRow::paintEvent(QPaintEvent*)
{
    static const int heights[] = {9, 18, 25, 26, 21, 12, 5, 8, 17, 24, 27, 23, 14, 6, 6, 14, 23, 27, 24, 17, 8, 11};
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(T::withOpacity(T::terracottaDeep(), 0.85));
    // 22 bars of 2.5 and 21 gaps of 3 make 118; this and the 5.5 step (2.5 + 3) must follow the
    // number of heights.
    const qreal rowWidth = 22 * 2.5 + 21 * 3;
    qreal x = (width() - rowWidth) / 2;
    for (int h : heights) {
        p.drawRoundedRect(QRectF(x, (height() - h) / 2.0, 2.5, h), 1.25, 1.25);
        x += 5.5;
    }
}
