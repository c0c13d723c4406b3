#pragma once

#include <QWidget>

namespace MenuBarPanelWidgets {

// The 28 × 28 brand tile with the waveform symbol.
class LogoTile : public QWidget {
public:
    explicit LogoTile(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace MenuBarPanelWidgets
