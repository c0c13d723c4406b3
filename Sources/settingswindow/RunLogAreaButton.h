#pragma once

#include <QAbstractButton>
#include <QLayout>

// A button that only holds its children and takes clicks on its whole rectangle.
class RunLogAreaButton final : public QAbstractButton {
public:
    explicit RunLogAreaButton(QWidget* parent);
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override;
};
