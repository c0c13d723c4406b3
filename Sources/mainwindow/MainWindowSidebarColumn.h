/*
 * A frame part for the sidebar that paints its own background.
 */
#pragma once

#include "mainwindow/MainWindowFramePart.h"

class MainWindowSidebarColumn : public MainWindowFramePart {
protected:
    void paintEvent(QPaintEvent*) override;
};
