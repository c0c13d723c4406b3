#pragma once

#include <QPointF>
#include <QWidget>

class QPainter;

// The round product glyph; everything but the ring scales with `size`.
class BrandMark : public QWidget {
    Q_OBJECT
public:
    explicit BrandMark(qreal size = 32, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Paints the glyph into the square at `origin` with side `size`.
    static void paint(QPainter& painter, QPointF origin, qreal size);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_size;
};
