#pragma once

#include <QWidget>

// A permission row's ground: the control background, rounded 6.
class PermissionRowBackground final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};
