/*
 * Paints a glow and then a disc's shadow over it, both around the centre of a fixed 200 by 200
 * square; swapping the calls would put the glow over the shadow.
 */
#include "onboarding/BrandGroup.h"

#include "onboarding/SetupBadgePaint.h"
#include "ui/ZerbKorvelTheme.h"

#include <QPainter>

namespace T = ZerbKorvelTheme;
using namespace SetupBadgePaint;

BrandGroup::BrandGroup(QWidget* parent) : QWidget(parent)
{
    setFixedSize(200, 200);
}

void BrandGroup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    paintGlow(p, centre, 200, T::withOpacity(T::terracottaSoft(), 0.5), 10, 120);
    paintDiscShadow(p, centre, 124 * 19.0 / 40.0, T::withOpacity(T::ink(), 0.18), 18, QPointF(0, 8));
}
