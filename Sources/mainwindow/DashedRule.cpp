/*
 * Draws a broken hairline from a dash count: the constructor fixes the widget's size from it, and
 * paintEvent fills the dashes at the same pitch.
 */
#include "mainwindow/DashedRule.h"

#include "ui/ZerbKorvelTheme.h"

#include <QPainter>

namespace T = ZerbKorvelTheme;

DashedRule::DashedRule(int count, bool vertical) : m_count(count), m_vertical(vertical)
{
    // The last dash has no gap after it: 3 dashes take 12 + 8 = 20.
    const int length = count * 4 + (count - 1) * 4;
    if (vertical)
        setFixedSize(1, length);
    else
        setFixedSize(length, 1);
}

void DashedRule::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    for (int i = 0; i < m_count; ++i)
        p.fillRect(m_vertical ? QRect(0, i * 8, 1, 4) : QRect(i * 8, 0, 4, 1), T::hair());
}

namespace MainWindowWidgets {

QWidget* dashedRule(int count, bool vertical)
{
    return new DashedRule(count, vertical);
}

} // namespace MainWindowWidgets
