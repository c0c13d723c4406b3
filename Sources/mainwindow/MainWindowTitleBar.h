#pragma once

#include "mainwindow/MainWindowFramePart.h"

// The title bar: paper2 with a hairline along its bottom edge.
class MainWindowTitleBar : public MainWindowFramePart {
protected:
    void paintEvent(QPaintEvent*) override;
};
