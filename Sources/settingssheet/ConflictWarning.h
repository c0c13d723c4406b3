#pragma once

#include <QWidget>

// The amber box above the card.
class ConflictWarning : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};
