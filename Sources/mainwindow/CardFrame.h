#pragma once

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QWidget>

class QPainter;

// A rounded card: a gradient fill (top to bottom, or top-left to bottom-right) and a
// border stroked inside its edge. Children go in its layout.
class CardFrame : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor top;
        QColor bottom;
        QColor border;
        qreal borderWidth = 1;
        qreal radius = 18;
        bool diagonal = false;
        bool capsule = false;
    };
    explicit CardFrame(Look look, QWidget* parent = nullptr);
    // The shared card look: radius 18, surfaceTop to surfaceBot, 1-pt hair border.
    static Look standard(qreal radius = 18);
    void setLook(const Look& look);
    // Paints the card's fill as it lies under the rectangle at `origin` (in the card), for
    // an opaque child that draws its own background.
    void paintFill(QPainter& painter, const QPoint& origin) const;
    // Whether the fill is opaque everywhere inside the rounded outline.
    bool isOpaque() const { return m_look.top.alpha() == 255 && m_look.bottom.alpha() == 255; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void paintCard(QPainter& painter, QPointF offset, bool border) const;
    Look m_look;
};
