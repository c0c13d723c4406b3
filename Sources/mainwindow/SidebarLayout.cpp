/*
 * Lays out a sidebar column as a list of entries: blocks at their own height, groups of tab or
 * footer rows, and stretches of free space. counts() reduces the entries to a fixed height plus
 * numbers of rows and gaps, SidebarFit::forHeight() turns these into paddings, a gap and spare
 * space, and setGeometry() places the items by that fit. The size hints go through the same sums,
 * so counts() and setGeometry() have to measure items alike.
 */
#include "mainwindow/SidebarLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

// Each row has its padding above and below, hence the factor 2; the rows' own content height is
// already in fixed.
int SidebarFit::used(int fixed, int tabRows, int footerRows, int gaps) const
{
    return fixed + 2 * tabRows * tabRowPadding + 2 * footerRows * footerRowPadding + gaps * gap + flexible;
}

SidebarFit SidebarFit::forHeight(int height, int fixed, int tabRows, int footerRows, int gaps)
{
    SidebarFit fit;
    const int full = fit.used(fixed, tabRows, footerRows, gaps);
    if (height >= full) {
        fit.flexible = height - full;
        return fit;
    }
    // Every part gives the same share of its room down to its floor. The rows' padding goes
    // a pixel at a time, each pixel once the share passes its midpoint; the pixels are taken
    // in that order, so a shorter column never pads a row more than a taller one.
    const int room = 2 * tabRows * (fullTabRowPadding - tabRowPaddingFloor) +
                     2 * footerRows * (fullFooterRowPadding - footerRowPaddingFloor) + gaps * (fullGap - gapFloor);
    // The share is the shortfall divided by what all parts can give: 10 px short with 40 px of
    // room is 0.25. It passes 1 when the column is too short even for the floors, and then every
    // step is taken.
    const double share = room > 0 ? double(full - height) / room : 1.0;
    struct Step {
        double at;
        bool tab;
    };
    std::vector<Step> steps;
    // If a padding can lose 4 px, its steps are at 0.125, 0.375, 0.625 and 0.875, so a share of
    // 0.5 takes two of them.
    for (int k = 1; k <= fullTabRowPadding - tabRowPaddingFloor; ++k)
        steps.push_back({(k - 0.5) / (fullTabRowPadding - tabRowPaddingFloor), true});
    for (int k = 1; k <= fullFooterRowPadding - footerRowPaddingFloor; ++k)
        steps.push_back({(k - 0.5) / (fullFooterRowPadding - footerRowPaddingFloor), false});
    // Stability matters on ties: the tab steps were added first, so tab rows give before footer
    // rows.
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
    // The gaps take what the rows leave, as much of it as they can, and never less than
    // their floor: where the rows' rounding leaves them short, the rows give their next pixel.
    const auto gapLeft = [&] {
        const int rest = height - fit.used(fixed, tabRows, footerRows, 0);
        return gaps > 0 ? rest / gaps : fullGap;
    };
    for (const Step& step : steps) {
        // Past the share, pixels go on being taken just until the gaps reach their floor;
        // gapLeft() is worked out anew after each one.
        if (step.at > share && gapLeft() >= gapFloor)
            break;
        (step.tab ? fit.tabRowPadding : fit.footerRowPadding) -= 1;
    }
    fit.gap = std::clamp(gapLeft(), gapFloor, fullGap);
    // Division leaves a remainder: 43 px over 5 gaps makes 8 each, if the limits allow 8, and the
    // other 3 go to flexible. Below the floors the clamp holds the gap up and flexible is 0, so
    // the column runs past height.
    fit.flexible = std::max(0, height - fit.used(fixed, tabRows, footerRows, gaps));
    return fit;
}

SidebarLayout::SidebarLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

SidebarLayout::~SidebarLayout()
{
    // takeAt() hands each item over, so it has to be deleted here; a QWidgetItem doesn't own its
    // widget, which stays.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void SidebarLayout::addBlock(QWidget* widget, QMargins margins)
{
    addChildWidget(widget);
    m_entries.push_back({Entry::Kind::block, {new QWidgetItem(widget)}, margins, 0});
    invalidate();
}

void SidebarLayout::addBlock(QLayout* layout, QMargins margins)
{
    addChildLayout(layout);
    m_entries.push_back({Entry::Kind::block, {layout}, margins, 0});
    invalidate();
}

void SidebarLayout::addRows(const QList<QWidget*>& rows, Rows kind, QMargins margins, int spacing)
{
    Entry entry{kind == Rows::tab ? Entry::Kind::tabRows : Entry::Kind::footerRows, {}, margins, spacing};
    for (QWidget* row : rows) {
        // A row is as tall as the fit makes it, whatever its own size policy says.
        row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        addChildWidget(row);
        entry.items << new QWidgetItem(row);
    }
    m_entries.push_back(entry);
    invalidate();
}

void SidebarLayout::addFlexible()
{
    m_entries.push_back({Entry::Kind::flexible, {}, {}, 0});
    invalidate();
}

void SidebarLayout::addItem(QLayoutItem* item)
{
    m_entries.push_back({Entry::Kind::block, {item}, {}, 0});
    invalidate();
}

int SidebarLayout::count() const
{
    int n = 0;
    for (const Entry& e : m_entries)
        n += int(e.items.size());
    return n;
}

QLayoutItem* SidebarLayout::itemAt(int index) const
{
    for (const Entry& e : m_entries) {
        // Indexes run on through the entries: with 1, 0 and 3 items, index 2 becomes 1 and picks
        // the second item of the third entry. A negative index ends at the first entry as null.
        if (index < e.items.size())
            return index >= 0 ? e.items.at(index) : nullptr;
        index -= int(e.items.size());
    }
    return nullptr;
}

QLayoutItem* SidebarLayout::takeAt(int index)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (index < it->items.size()) {
            if (index < 0)
                return nullptr;
            QLayoutItem* item = it->items.takeAt(index);
            // An emptied entry goes as well, so its margins and gap stop counting.
            if (it->items.isEmpty() && it->kind != Entry::Kind::flexible)
                m_entries.erase(it);
            invalidate();
            return item;
        }
        index -= int(it->items.size());
    }
    return nullptr;
}

SidebarLayout::Counts SidebarLayout::counts(int width) const
{
    Counts c;
    // Flexible entries count too, since setGeometry() puts a gap on either side of them like any
    // other entry.
    c.gaps = std::max(0, int(m_entries.size()) - 1);
    for (const Entry& e : m_entries) {
        if (e.kind == Entry::Kind::flexible)
            continue;
        c.fixed += e.margins.top() + e.margins.bottom();
        const int n = int(e.items.size());
        if (e.kind == Entry::Kind::block) {
            for (const QLayoutItem* item : e.items) {
                const int inner = width - e.margins.left() - e.margins.right();
                c.fixed += item->hasHeightForWidth() ? item->heightForWidth(inner) : item->sizeHint().height();
            }
            continue;
        }
        c.fixed += n * SidebarFit::rowContent + std::max(0, n - 1) * e.spacing;
        (e.kind == Entry::Kind::tabRows ? c.tabRows : c.footerRows) += n;
    }
    return c;
}

int SidebarLayout::heightAt(const SidebarFit& fit) const
{
    // Before the first setGeometry() there is no valid geometry, so the parent's width stands in;
    // blocks whose height depends on width need one to be measured.
    const int width = geometry().isValid() ? geometry().width() : parentWidget() ? parentWidget()->width() : 0;
    const Counts c = counts(width - contentsMargins().left() - contentsMargins().right());
    return fit.used(c.fixed, c.tabRows, c.footerRows, c.gaps) + contentsMargins().top() + contentsMargins().bottom();
}

QSize SidebarLayout::sizeHint() const
{
    int width = 0;
    for (const Entry& e : m_entries)
        for (const QLayoutItem* item : e.items)
            width = std::max(width, item->sizeHint().width() + e.margins.left() + e.margins.right());
    return {width + contentsMargins().left() + contentsMargins().right(), heightAt(SidebarFit{})};
}

QSize SidebarLayout::minimumSize() const
{
    SidebarFit floors;
    floors.tabRowPadding = SidebarFit::tabRowPaddingFloor;
    floors.footerRowPadding = SidebarFit::footerRowPaddingFloor;
    floors.gap = SidebarFit::gapFloor;
    return {0, heightAt(floors)};
}

Qt::Orientations SidebarLayout::expandingDirections() const
{
    return Qt::Vertical;
}

void SidebarLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const Counts c = counts(area.width());
    m_fit = SidebarFit::forHeight(area.height(), c.fixed, c.tabRows, c.footerRows, c.gaps);
    int y = area.top();
    bool first = true;
    for (const Entry& e : m_entries) {
        if (!first)
            y += m_fit.gap;
        first = false;
        if (e.kind == Entry::Kind::flexible) {
            y += m_fit.flexible;
            continue;
        }
        y += e.margins.top();
        const int left = area.left() + e.margins.left();
        const int width = area.width() - e.margins.left() - e.margins.right();
        const int padding = e.kind == Entry::Kind::tabRows ? m_fit.tabRowPadding : m_fit.footerRowPadding;
        for (qsizetype i = 0; i < e.items.size(); ++i) {
            QLayoutItem* item = e.items.at(i);
            int height = SidebarFit::rowContent + 2 * padding;
            // The same measure as in counts(); if the two differed, the blocks would take more or
            // less than the fit allowed for.
            if (e.kind == Entry::Kind::block)
                height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
            item->setGeometry(QRect(left, y, width, height));
            y += height;
            // Spacing falls between rows, not after the last, matching the n - 1 in counts().
            if (i + 1 < e.items.size())
                y += e.spacing;
        }
        y += e.margins.bottom();
    }
}
