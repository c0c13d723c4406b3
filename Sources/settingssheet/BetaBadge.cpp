/*
 * Paints a small text label over a translucent accent capsule; the label's own painting then draws
 * the text on top.
 */
#include "settingssheet/BetaBadge.h"

#include "ui/ZerbKorvelTheme.h"

#include <QPainter>

namespace T = ZerbKorvelTheme;

BetaBadge::BetaBadge() : QLabel(QStringLiteral("beta"))
{
    setTextFormat(Qt::PlainText);
    QFont font = T::Typography::body(9, QFont::DemiBold);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, T::accent());
    setPalette(pal);
    setContentsMargins(7, 2, 7, 2);
}

void BetaBadge::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(T::withOpacity(T::accent(), 0.16));
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    // This painter must end before the base class opens its own on the same widget.
    p.end();
    QLabel::paintEvent(event);
}
