#pragma once

#include <QAbstractButton>

// The round close button in the content's top-right corner.
class SheetCloseButton : public QAbstractButton {
public:
    SheetCloseButton();

protected:
    void paintEvent(QPaintEvent*) override;
};
