#pragma once

#include <QLayout>
#include <QList>
#include <QMargins>

#include <vector>

// What the sidebar's rows and gaps come to in a column of a given height. A column tall
// enough keeps the rows' padding and the gaps between the blocks whole and gives the rest
// to the flexible gap above the plan card. A shorter one gives up the flexible gap first,
// then draws the rows' padding and the gaps in together, each down to its floor; below the
// floors the column runs on past its bottom edge rather than laying blocks over each other.
struct SidebarFit {
    static constexpr int fullTabRowPadding = 11;
    static constexpr int tabRowPaddingFloor = 5;
    static constexpr int fullFooterRowPadding = 9;
    static constexpr int footerRowPaddingFloor = 4;
    static constexpr int fullGap = 18;
    static constexpr int gapFloor = 8;
    // The height of a row's content: its icon's frame.
    static constexpr int rowContent = 22;

    int tabRowPadding = fullTabRowPadding;       // above and below each tab row's content
    int footerRowPadding = fullFooterRowPadding; // above and below each footer row's content
    int gap = fullGap;                           // between two blocks of the column
    int flexible = 0;                            // the flexible gap's own length

    // `fixed` is the height of everything but the rows' padding, the gaps and the flexible gap.
    static SidebarFit forHeight(int height, int fixed, int tabRows, int footerRows, int gaps);
    // The height the column takes with this fit.
    int used(int fixed, int tabRows, int footerRows, int gaps) const;
    bool operator==(const SidebarFit&) const = default;
};

// The sidebar's column: its blocks one under the other, a gap between any two, the rows of
// a row group as tall as the fit makes them, and one flexible gap.
class SidebarLayout final : public QLayout {
public:
    enum class Rows { tab, footer };

    explicit SidebarLayout(QWidget* parent);
    ~SidebarLayout() override;

    // A block at its own height (for its width), with room around it.
    void addBlock(QWidget* widget, QMargins margins = {});
    void addBlock(QLayout* layout, QMargins margins = {});
    // Rows of one kind, `spacing` apart.
    void addRows(const QList<QWidget*>& rows, Rows kind, QMargins margins, int spacing);
    // The gap that takes what the blocks leave of the column's height.
    void addFlexible();

    // The fit of the last placement.
    SidebarFit fit() const { return m_fit; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        enum class Kind { block, tabRows, footerRows, flexible } kind;
        QList<QLayoutItem*> items;
        QMargins margins;
        int spacing = 0;
    };
    struct Counts {
        int fixed = 0;
        int tabRows = 0;
        int footerRows = 0;
        int gaps = 0;
    };
    Counts counts(int width) const;
    int heightAt(const SidebarFit& fit) const;

    std::vector<Entry> m_entries;
    SidebarFit m_fit;
};
