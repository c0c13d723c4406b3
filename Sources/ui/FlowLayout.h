#pragma once

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QSizeF>

// Lays its items out left to right in rows, in order, starting a new row when the next
// item would pass the available width and is not the first of its row; the spacing is
// both the gap in a row and the gap between rows. Items keep their size hints: never
// shrunk, stretched or clipped. Items of a row share its top edge. Nothing is cached:
// every pass measures again.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(qreal spacing = 4, QWidget* parent = nullptr);
    ~FlowLayout() override;

    struct Arrangement {
        QSizeF size; // width = the available width (infinite when open)
        QList<QPointF> positions;
    };
    // The rows for items of these sizes in `maxWidth` (infinity: no wrapping).
    static Arrangement arrange(const QList<QSizeF>& itemSizes, qreal maxWidth, qreal spacing);

    qreal flowSpacing() const { return m_spacing; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QSizeF> itemSizes() const;

    QList<QLayoutItem*> m_items;
    qreal m_spacing;
};
