/*
 * Paints a vertical gradient that darkens downwards.
 */
#include "mainwindow/MainWindowSidebarColumn.h"

#include "ui/ZerbKorvelTheme.h"

#include <QLinearGradient>
#include <QPainter>

namespace T = ZerbKorvelTheme;

void MainWindowSidebarColumn::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, T::paper2());
    g.setColorAt(1, QColor::fromRgbF(0.914f, 0.867f, 0.761f));
    p.fillRect(rect(), g);
    // Drawn after the gradient, which would cover it: at width 232 the line fills column 231.
    p.fillRect(QRect(width() - 1, 0, 1, height()), T::hair());
}
