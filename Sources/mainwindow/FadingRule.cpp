/*
 * Draws a one-pixel-high line that fades out towards its right end, and hands it to callers as a
 * plain widget so they need not know the class.
 */
#include "mainwindow/FadingRule.h"

#include "ui/ZerbKorvelTheme.h"

#include <QLinearGradient>
#include <QPainter>

namespace T = ZerbKorvelTheme;

FadingRule::FadingRule(int maxWidth)
{
    setFixedHeight(1);
    setMaximumWidth(maxWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FadingRule::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The gradient spans the current width, so the fade still ends exactly at the right edge after
    // a resize.
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, T::hair());
    g.setColorAt(1, T::withOpacity(T::hair(), 0));
    p.fillRect(rect(), g);
}

namespace MainWindowWidgets {

QWidget* fadingRule(int maxWidth)
{
    return new FadingRule(maxWidth);
}

} // namespace MainWindowWidgets
