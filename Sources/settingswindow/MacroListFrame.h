#pragma once

#include <QWidget>

// The rows' backgrounds, 1 point apart, clipped to the list's rounded corners, with the
// faint outline around them. The rows themselves draw no background.
class MacroListFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};
