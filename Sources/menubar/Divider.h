#pragma once

#include <QWidget>

namespace MenuBarPanelWidgets {

// A translucent separator line across the panel.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace MenuBarPanelWidgets
