#pragma once

#include <QWidget>

// The sidebar's paper gradient with the hairline rule along its right edge.
class SettingsSheetSidebar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};
