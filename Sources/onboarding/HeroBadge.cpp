/*
 * Paints a fixed 132-pixel badge from back to front: a glow, two offset shadows, a gradient disc
 * with a hairline edge, and the symbol on top.
 */
#include "onboarding/HeroBadge.h"

#include "onboarding/SetupBadgePaint.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QPainter>

#include <utility>

namespace T = ZerbKorvelTheme;
using namespace SetupBadgePaint;

HeroBadge::HeroBadge(QString icon, QWidget* parent) : QWidget(parent), m_icon(std::move(icon))
{
    setFixedSize(132, 132);
}

void HeroBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    paintGlow(p, centre, 132, T::withOpacity(T::terracottaSoft(), 0.45), 8, 80);

    const QRectF badge(centre.x() - 42, centre.y() - 42, 84, 84);
    paintDiscShadow(p, centre, 42, T::withOpacity(T::ink(), 0.1), 10, QPointF(0, 4));
    paintDiscShadow(p, centre, 42, T::withOpacity(T::terracottaDeep(), 0.1), 18, QPointF(0, 6));
    p.setPen(Qt::NoPen);
    QLinearGradient fill(badge.topLeft(), badge.bottomRight());
    fill.setColorAt(0, QColor::fromRgbF(0.98f, 0.957f, 0.902f));
    fill.setColorAt(1, QColor::fromRgbF(0.945f, 0.898f, 0.808f));
    p.setBrush(fill);
    p.drawEllipse(badge);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(T::hair(), 1));
    // A stroke is centred on its path, so moving the path in by half a pixel keeps the 1-pixel
    // line inside the 84-pixel disc.
    p.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
    const QImage glyph = SymbolIcons::image(m_icon, 34, T::terracottaDeep());
    // The image is drawn from its top left corner; 17 is half of the requested size of 34.
    p.drawImage(QPointF(centre.x() - 17, centre.y() - 17), glyph);
}
