#pragma once

#include <QPointer>
#include <QWidget>

// The empty aside's dashed rule: 60 dashes 4 wide and 4 apart from the content's left
// edge, longer than the column, so it runs on through the right margin to the column's
// edge. It draws into the column's own widget, over the margin its layout keeps free.
class MarginDashes : public QWidget {
public:
    static constexpr int count = 60;
    MarginDashes() { setFixedHeight(1); }
    ~MarginDashes() override { delete m_row; }

protected:
    bool event(QEvent* e) override;
    // Any move of this placeholder or of the widgets between it and the column moves the row.
    bool eventFilter(QObject* watched, QEvent* e) override;
    void moveEvent(QMoveEvent*) override { place(); }
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {}

private:
    class Row;
    QWidget* column() const;
    void follow();
    void place();
    QPointer<QWidget> m_row;
};
