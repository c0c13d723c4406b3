#pragma once

#include <QWidget>

// A part of the frame that takes the height it is given: the wrapping texts inside it
// must not turn the window's own layout into a height-for-width one, which would let a
// tall tab squeeze the title bar.
class MainWindowFramePart : public QWidget {
public:
    bool hasHeightForWidth() const override { return false; }
    int heightForWidth(int) const override { return -1; }
};
