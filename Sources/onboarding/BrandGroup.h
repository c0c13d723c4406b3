#pragma once

#include <QWidget>

// The welcome step's brand group: the brand mark on its glow, with its shadow.
class BrandGroup : public QWidget {
public:
    explicit BrandGroup(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
