#pragma once

#include <QLayoutItem>
#include <QMargins>

// A widget in a layout that reaches past its cell by `overhang` on each side, while the
// layout sizes and places the cell alone: a link whose focus ring needs room round its
// text keeps that text in line with the rows above it.
class OverhangingWidgetItem : public QWidgetItem {
public:
    OverhangingWidgetItem(QWidget* widget, const QMargins& overhang);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    void setGeometry(const QRect& rect) override;
    QRect geometry() const override;

private:
    QSize withoutOverhang(const QSize& size) const;

    QMargins m_overhang;
};
