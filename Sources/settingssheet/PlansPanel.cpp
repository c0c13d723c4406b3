/*
 * Hands an antialiased painter and the widget's whole rectangle to the stored callable, which must
 * not be empty.
 */
#include "settingssheet/PlansPanel.h"

#include <QPainter>

#include <utility>

PlansPanel::PlansPanel(qreal radius, std::function<void(QPainter&, const QRectF&)> fill)
    : m_radius(radius), m_fill(std::move(fill))
{
}

void PlansPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_fill(p, QRectF(rect()));
}
