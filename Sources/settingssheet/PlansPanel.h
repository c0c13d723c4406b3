/*
 * Lets the creator of a widget supply its background as a callable, run at each repaint before the
 * children paint.
 */
#pragma once

#include <QRectF>
#include <QWidget>

#include <functional>

class QPainter;

// A rounded panel painted behind its children.
class PlansPanel : public QWidget {
public:
    PlansPanel(qreal radius, std::function<void(QPainter&, const QRectF&)> fill);

protected:
    void paintEvent(QPaintEvent*) override;
    qreal m_radius;
    std::function<void(QPainter&, const QRectF&)> m_fill;
};
