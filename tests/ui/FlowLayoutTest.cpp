/*
 * Checks how a flow layout breaks items into rows, first as plain arithmetic and then with real
 * widgets. One test gives item sizes, a width and a gap to the static arrange() and compares the
 * result. The other asks heightForWidth(), applies a geometry and reads the children's places
 * back.
 */
#include "ui/FlowLayout.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

namespace {
QList<QSizeF> sizes(int count, QSizeF size)
{
    return QList<QSizeF>(count, size);
}
} // namespace

TEST(FlowLayout, RowsWrapWhenTheNextItemWouldPassTheWidth)
{
    // With the gap of 4, two 40-wide items end at 84 and a third would end at 128, past 100, so it
    // starts a row at y = 20 + 4. The gap also counts after a zero-width item: 0 + 4 + 28 is over
    // 30.
    const struct {
        const char* name;
        QList<QSizeF> items;
        qreal width;
        QList<QPointF> positions;
        QSizeF size;
    } cases[] = {
        {"three in 100", sizes(3, {40, 20}), 100, {{0, 0}, {44, 0}, {0, 24}}, {100, 44}},
        {"exact fit stays", sizes(2, {40, 20}), 84, {{0, 0}, {44, 0}}, {84, 20}},
        {"too wide stands alone", {{50, 20}, {10, 10}}, 30, {{0, 0}, {0, 24}}, {30, 34}},
        {"nothing", {}, 120, {}, {120, 0}},
        {"width zero", sizes(3, {5, 10}), 0, {{0, 0}, {0, 14}, {0, 28}}, {0, 38}},
        {"zero-width first advances", {{0, 10}, {28, 10}}, 30, {{0, 0}, {0, 14}}, {30, 24}},
        {"tallest item sets the row", {{10, 30}, {10, 10}, {50, 5}}, 40, {{0, 0}, {14, 0}, {0, 34}}, {40, 39}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FlowLayout::Arrangement a = FlowLayout::arrange(c.items, c.width, 4);
        EXPECT_EQ(a.positions, c.positions);
        EXPECT_EQ(a.size, c.size);
    }
    const qreal open = std::numeric_limits<qreal>::infinity();
    const FlowLayout::Arrangement unbounded = FlowLayout::arrange(sizes(30, {40, 20}), open, 4);
    EXPECT_EQ(unbounded.positions.last(), QPointF(29 * 44, 0)) << "an open width never wraps";
    EXPECT_EQ(unbounded.size.width(), open);
}

TEST(FlowLayout, PlacesChildWidgetsAtTheirSizeHints)
{
    QWidget host;
    auto* layout = new FlowLayout(7, &host);
    QList<QWidget*> chips;
    for (int i = 0; i < 4; ++i) {
        auto* chip = new QWidget;
        chip->setFixedSize(60, 20 + i);
        layout->addWidget(chip);
        chips << chip;
    }
    // Two chips and the gap of 7 take 127 of 140. The rows are as tall as their tallest chips, 21
    // and 23.
    EXPECT_EQ(layout->heightForWidth(140), 21 + 7 + 23);
    host.resize(140, layout->heightForWidth(140));
    layout->activate();
    layout->setGeometry(QRect(0, 0, 140, 51));
    EXPECT_EQ(chips[0]->geometry(), QRect(0, 0, 60, 20));
    EXPECT_EQ(chips[1]->geometry(), QRect(67, 0, 60, 21));
    EXPECT_EQ(chips[2]->geometry(), QRect(0, 28, 60, 22));
    EXPECT_EQ(chips[3]->geometry(), QRect(67, 28, 60, 23));
    EXPECT_EQ(layout->count(), 4);
}
