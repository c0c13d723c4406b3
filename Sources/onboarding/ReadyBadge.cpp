/*
 * Paints a fixed-size badge back to front, glow, shadow, disc, outline, then glyph, with no state
 * of its own beyond the widget.
 */
#include "onboarding/ReadyBadge.h"

#include "onboarding/SetupBadgePaint.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QPainter>

namespace T = ZerbKorvelTheme;
using namespace SetupBadgePaint;

ReadyBadge::ReadyBadge(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("readyBadge"));
    setFixedSize(140, 140);
}

void ReadyBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    paintGlow(p, centre, 140, T::withOpacity(T::moss(), 0.22), 8, 80);
    paintDiscShadow(p, centre, 42, T::withOpacity(T::ink(), 0.1), 10, QPointF(0, 4));
    // The disc has radius 42, so with the centre at 70 in the 140-pixel widget it spans 28 to 112
    // on both axes.
    const QRectF badge(centre.x() - 42, centre.y() - 42, 84, 84);
    QLinearGradient fill(badge.topLeft(), badge.bottomLeft());
    fill.setColorAt(0, T::surfaceTop());
    fill.setColorAt(1, QColor::fromRgbF(0.945f, 0.898f, 0.808f));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(badge);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(T::hair(), 1));
    // A stroke is centred on its path, so half a pixel inwards keeps the 1-pixel outline within
    // the disc.
    p.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
    const QImage glyph = SymbolIcons::image(QStringLiteral("checkmark"), 32, T::moss());
    p.drawImage(QPointF(centre.x() - 16, centre.y() - 16), glyph);
}
