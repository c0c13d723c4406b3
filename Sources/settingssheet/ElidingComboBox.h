#pragma once

#include <QComboBox>

// A drop-down of device names: its width does not follow the names, and a long chosen
// name is cut with "…" in the closed box (the open list shows it whole).
class ElidingComboBox final : public QComboBox {
public:
    ElidingComboBox();

protected:
    void paintEvent(QPaintEvent*) override;
};
