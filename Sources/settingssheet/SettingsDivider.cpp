/*
 * Paints a line one pixel high; a width of 300 gives a line of 260, and at 40 or less the clamp
 * leaves nothing to draw.
 */
#include "settingssheet/SettingsDivider.h"

#include "ui/ZerbKorvelTheme.h"

#include <QPainter>
#include <QWidget>

namespace T = ZerbKorvelTheme;

SettingsDivider::SettingsDivider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(QRect(20, 0, std::max(0, width() - 40), 1), T::hair());
}
