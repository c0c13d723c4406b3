#pragma once

#include <QColor>
#include <QWidget>

// A rounded card with a fill and a hairline border.
class SetupCard : public QWidget {
public:
    SetupCard(QColor fill, QColor border, qreal radius, QWidget* parent);
    void setColors(QColor fill, QColor border, qreal borderWidth = 1);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_border;
    qreal m_radius;
    qreal m_borderWidth = 1;
};
