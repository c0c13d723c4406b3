#pragma once

#include <QWidget>

// A 1-pt rule fading from hair to clear.
class FadingRule : public QWidget {
public:
    explicit FadingRule(int maxWidth);

protected:
    void paintEvent(QPaintEvent*) override;
};

namespace MainWindowWidgets {

// A 1-pt rule fading from hair to clear, at most `maxWidth` wide.
QWidget* fadingRule(int maxWidth);

} // namespace MainWindowWidgets
