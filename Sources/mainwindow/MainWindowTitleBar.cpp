/*
 * Fills the bar first and draws its one-pixel bottom line over the fill.
 */
#include "mainwindow/MainWindowTitleBar.h"

#include "ui/ZerbKorvelTheme.h"

#include <QPainter>

namespace T = ZerbKorvelTheme;

void MainWindowTitleBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), T::paper2());
    p.fillRect(QRect(0, height() - 1, width(), 1), T::hair());
}
