/*
 * Lays out a single item in a column no wider than a fixed cap. The parent layout first asks for
 * sizes and the height at a given width, then setGeometry places the item. Both the height and the
 * placement go through contentWidth, so the item is measured at the width it will get. The layout
 * owns its item until takeAt hands it over.
 */
#include "ui/CappedColumnLayout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

CappedColumnLayout::CappedColumnLayout(int maxWidth, Qt::Alignment alignment, QWidget* parent)
    : QLayout(parent), m_maxWidth(maxWidth), m_alignment(alignment)
{
    setContentsMargins(0, 0, 0, 0);
}

CappedColumnLayout::~CappedColumnLayout()
{
    // Deleting a QWidgetItem leaves its widget alone; the widget belongs to its parent.
    delete m_item;
}

QWidget* CappedColumnLayout::wrap(QWidget* content, int maxWidth, Qt::Alignment alignment, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new CappedColumnLayout(maxWidth, alignment, holder);
    layout->addWidget(content);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Read after addWidget, because without an item hasHeightForWidth is false.
    policy.setHeightForWidth(layout->hasHeightForWidth());
    holder->setSizePolicy(policy);
    return holder;
}

int CappedColumnLayout::contentWidth(int available) const
{
    int width = std::min(available, m_maxWidth);
    // The item's own maximum counts too: 800 available, a cap of 500 and an item maximum of 300
    // give 300.
    if (m_item)
        width = std::min(width, m_item->maximumSize().width());
    // Margins wider than the rectangle make the available width negative; the result stops at 0.
    return std::max(0, width);
}

void CappedColumnLayout::addItem(QLayoutItem* item)
{
    // One item only: a second one replaces the first.
    delete m_item;
    m_item = item;
}

int CappedColumnLayout::count() const
{
    return m_item ? 1 : 0;
}

QLayoutItem* CappedColumnLayout::itemAt(int index) const
{
    return index == 0 ? m_item : nullptr;
}

QLayoutItem* CappedColumnLayout::takeAt(int index)
{
    if (index != 0 || !m_item)
        return nullptr;
    QLayoutItem* item = m_item;
    m_item = nullptr;
    return item;
}

QSize CappedColumnLayout::sizeHint() const
{
    if (!m_item)
        return {0, 0};
    // The height belongs to the capped width: a label hinting 900 under a cap of 500 is measured
    // at 500, where it wraps to more lines.
    const int width = std::min(m_item->sizeHint().width(), m_maxWidth);
    const int height = m_item->hasHeightForWidth() ? m_item->heightForWidth(width) : m_item->sizeHint().height();
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize CappedColumnLayout::minimumSize() const
{
    if (!m_item)
        return {0, 0};
    const QMargins m = contentsMargins();
    const QSize min = m_item->minimumSize();
    // The cap also limits the minimum, so content with a minimum of 600 under a cap of 500 asks
    // for only 500 plus margins.
    return QSize(std::min(min.width(), m_maxWidth) + m.left() + m.right(), min.height() + m.top() + m.bottom());
}

QSize CappedColumnLayout::maximumSize() const
{
    // The width stays unbounded so that the parent can hand over its full width; the cap applies
    // inside, in setGeometry.
    return QSize(QLAYOUTSIZE_MAX, m_item ? m_item->maximumSize().height() : QLAYOUTSIZE_MAX);
}

Qt::Orientations CappedColumnLayout::expandingDirections() const
{
    return m_item ? (m_item->expandingDirections() & Qt::Vertical) : Qt::Orientations();
}

bool CappedColumnLayout::hasHeightForWidth() const
{
    return m_item && m_item->hasHeightForWidth();
}

int CappedColumnLayout::heightForWidth(int width) const
{
    if (!m_item)
        return 0;
    const QMargins m = contentsMargins();
    const int inner = contentWidth(width - m.left() - m.right());
    const int height = m_item->hasHeightForWidth() ? m_item->heightForWidth(inner) : m_item->sizeHint().height();
    return height + m.top() + m.bottom();
}

void CappedColumnLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (!m_item)
        return;
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const int width = contentWidth(inner.width());
    int x = inner.x();
    // In a right-to-left parent a leading alignment turns into AlignRight here, so the tests below
    // work on visual sides.
    const Qt::Alignment horizontal =
        QStyle::visualAlignment(parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight, m_alignment);
    if (horizontal & Qt::AlignHCenter)
        x += (inner.width() - width) / 2;
    else if (horizontal & Qt::AlignRight)
        x += inner.width() - width;
    // The item gets the full inner height; only the horizontal part of the alignment is used. With
    // 800 inside and a width of 500, centring has moved x by 150.
    m_item->setGeometry(QRect(x, inner.y(), width, inner.height()));
}
