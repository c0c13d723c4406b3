/*
 * Paints the sidebar background: a top-to-bottom gradient spanning the current height, then a
 * one-pixel strip in the last column, drawn second so the gradient cannot cover it.
 */
#include "settingssheet/SettingsSheetSidebar.h"

#include "ui/ZerbKorvelTheme.h"

#include <QLinearGradient>
#include <QPainter>

namespace T = ZerbKorvelTheme;

void SettingsSheetSidebar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, T::paper2());
    gradient.setColorAt(1, QColor::fromRgbF(0.914f, 0.867f, 0.761f));
    p.fillRect(rect(), gradient);
    p.fillRect(QRect(width() - 1, 0, 1, height()), T::hair());
}
