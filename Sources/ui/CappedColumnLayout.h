#pragma once

#include <QLayout>

// Holds one widget at most `maxWidth` wide, centred (or at the leading edge) in the width
// it is given, and asks the widget's height at the width it really gets. A word-wrapped
// label capped with setMaximumWidth inside a wider column is instead given the height for
// the column's width and loses its last line; wrap it in this instead.
class CappedColumnLayout : public QLayout {
public:
    explicit CappedColumnLayout(int maxWidth, Qt::Alignment alignment = Qt::AlignHCenter, QWidget* parent = nullptr);
    ~CappedColumnLayout() override;

    // A widget laying `content` out in such a column.
    static QWidget* wrap(QWidget* content, int maxWidth, Qt::Alignment alignment = Qt::AlignHCenter,
                         QWidget* parent = nullptr);

    int maxWidth() const { return m_maxWidth; }
    // The width the content gets out of `available`.
    int contentWidth(int available) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    int m_maxWidth;
    Qt::Alignment m_alignment;
    QLayoutItem* m_item = nullptr;
};
