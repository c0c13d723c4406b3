#pragma once

#include <QWidget>

#include <functional>

// The dimmed layer over the window that holds the sheet; Escape dismisses it.
class MainWindowSheetHost : public QWidget {
public:
    MainWindowSheetHost(QWidget* parent, std::function<void()> dismiss);

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The sheet is modal: Tab and Shift+Tab go round its own controls and never reach
    // the window behind the dim.
    bool focusNextPrevChild(bool next) override;

private:
    std::function<void()> m_dismiss;
};
