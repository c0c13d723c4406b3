/*
 * Fills a widget fixed at one pixel high with a faded theme colour; the size policy lets it
 * stretch to the width its layout gives.
 */
#include "menubar/Divider.h"

#include "ui/ZerbKorvelTheme.h"

#include <QPainter>
#include <QWidget>

namespace T = ZerbKorvelTheme;

namespace MenuBarPanelWidgets {

Divider::Divider(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("divider"));
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), T::withOpacity(T::hair(), 0.6));
}

} // namespace MenuBarPanelWidgets
