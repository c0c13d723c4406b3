/*
 * Wraps items into rows, with all the row arithmetic in arrange, which depends on nothing but its
 * arguments. Measuring and placing both feed it the sizes from itemSizes, so heightForWidth
 * reports the height of the same rows that setGeometry lays out at that width. The layout owns its
 * items until takeAt gives them up.
 */
#include "ui/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

FlowLayout::FlowLayout(qreal spacing, QWidget* parent) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

FlowLayout::Arrangement FlowLayout::arrange(const QList<QSizeF>& itemSizes, qreal maxWidth, qreal spacing)
{
    Arrangement a;
    qreal x = 0;
    qreal y = 0;
    qreal rowHeight = 0;
    qreal totalHeight = 0;
    for (const QSizeF& size : itemSizes) {
        // The x > 0 test keeps an item wider than the row from wrapping forever onto new ones.
        // Three 50 by 20 items with spacing 4 in a width of 110 land at x 0 and 54, then the third
        // would end at 158 and goes to (0, 24).
        if (x + size.width() > maxWidth && x > 0) {
            x = 0;
            y += rowHeight + spacing;
            rowHeight = 0;
        }
        a.positions.append(QPointF(x, y));
        rowHeight = std::max(rowHeight, size.height());
        x += size.width() + spacing;
        totalHeight = y + rowHeight;
    }
    a.size = QSizeF(maxWidth, totalHeight);
    return a;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}
int FlowLayout::count() const
{
    return int(m_items.size());
}
QLayoutItem* FlowLayout::itemAt(int index) const
{
    // Gives null for an index out of range, which is how callers walking a QLayout find the end.
    return m_items.value(index, nullptr);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}
bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

QList<QSizeF> FlowLayout::itemSizes() const
{
    QList<QSizeF> sizes;
    // Empty items get a zero size instead of being skipped, so sizes, positions and m_items share
    // one index.
    for (QLayoutItem* item : m_items)
        sizes.append(item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const qreal inner = qreal(width - m.left() - m.right());
    // Rounded up, so a fractional spacing cannot cut off the last row.
    return int(std::ceil(arrange(itemSizes(), inner, m_spacing).size.height())) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const
{
    // With the width left open everything stands in one row.
    const QList<QSizeF> sizes = itemSizes();
    const Arrangement a = arrange(sizes, std::numeric_limits<qreal>::infinity(), m_spacing);
    // The arrangement's own width is infinite here, so the width is the furthest right edge,
    // without the spacing after the last item.
    qreal width = 0;
    for (qsizetype i = 0; i < sizes.size(); ++i)
        width = std::max(width, a.positions[i].x() + sizes[i].width());
    const QMargins m = contentsMargins();
    return QSize(int(std::ceil(width)) + m.left() + m.right(), int(std::ceil(a.size.height())) + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const
{
    const QMargins m = contentsMargins();
    // Margins alone, so the parent may narrow the layout freely and the items wrap.
    return QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const QList<QSizeF> sizes = itemSizes();
    const Arrangement a = arrange(sizes, qreal(inner.width()), m_spacing);
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const QPointF p = a.positions[i];
        m_items[i]->setGeometry(QRect(QPoint(inner.x() + int(std::round(p.x())), inner.y() + int(std::round(p.y()))),
                                      m_items[i]->sizeHint()));
    }
}
