/*
 * Paints a translucent 100-pixel disc with a soft glow and a stronger outline, centred in a fixed
 * 124-pixel widget.
 */
#include "onboarding/ListeningDisc.h"

#include "ui/ZerbKorvelTheme.h"

#include <QPainter>

namespace T = ZerbKorvelTheme;

ListeningDisc::ListeningDisc(QWidget* parent) : QWidget(parent)
{
    setFixedSize(124, 124);
}

void ListeningDisc::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The margin of 12 leaves room for the widest glow pen, which reaches 5 pixels beyond the
    // edge.
    const QRectF disc(12, 12, 100, 100);
    // The glow: a few widening rings fading out.
    for (int i = 10; i > 0; i -= 2) {
        p.setPen(QPen(T::withOpacity(T::accent(), 0.05), i));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(disc);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(T::withOpacity(T::accent(), 0.65));
    p.drawEllipse(disc);
    p.setPen(QPen(T::withOpacity(T::accent(), 0.8), 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(disc);
}
